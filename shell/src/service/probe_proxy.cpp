/*
 * Decides which proxy, if any, a request should use, from environment variables read through an
 * EnvLookup. proxy_for picks the scheme's own variable or ALL_PROXY, each found through lookup. It
 * then asks no_proxy_covers whether the NO_PROXY list exempts the host. no_proxy_covers splits the
 * list into entries and matches each one with entry_covers, either by address and prefix length
 * when the host parses as an IP address, or by domain suffix otherwise.
 */
#include "service/probe_proxy.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace shell::service {
namespace {

// The cast to unsigned char keeps tolower defined for bytes above 127.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// The variable's value under its upper-case name, else under its lower-case name; empty counts as unset.
std::optional<std::string> lookup(const EnvLookup& env, std::string_view name) {
  // The upper-case spelling is tried first, so HTTPS_PROXY wins over https_proxy when both are
  // set.
  for (const std::string& variant : {upper(name), lower(name)}) {
    if (auto value = env(variant); value && !value->empty()) return value;
  }
  return std::nullopt;
}

std::string_view trim(std::string_view text) {
  // Only spaces and tabs count as blanks, and an all-blank entry trims to empty.
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// An IP address in network byte order; 4 bytes for IPv4, 16 for IPv6.
struct IpAddress {
  std::array<unsigned char, 16> bytes{};
  std::size_t size = 0;
};

std::optional<IpAddress> parse_ip(std::string_view text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  // inet_pton needs a NUL-terminated string, which a string_view does not guarantee.
  const std::string copy(text);
  IpAddress address;
  if (inet_pton(AF_INET, copy.c_str(), address.bytes.data()) == 1) {
    address.size = 4;
    return address;
  }
  if (inet_pton(AF_INET6, copy.c_str(), address.bytes.data()) == 1) {
    address.size = 16;
    return address;
  }
  return std::nullopt;
}

bool in_network(const IpAddress& host, const IpAddress& network, std::size_t prefix_bits) {
  if (host.size != network.size || prefix_bits > host.size * 8) return false;
  std::size_t bit = 0;
  for (; bit + 8 <= prefix_bits; bit += 8) {
    if (host.bytes[bit / 8] != network.bytes[bit / 8]) return false;
  }
  if (bit == prefix_bits) return true;
  // The cast drops the bits shifted above the byte, so 4 leftover bits give the mask 0xf0.
  const auto mask = static_cast<unsigned char>(0xff << (8 - (prefix_bits - bit)));
  return (host.bytes[bit / 8] & mask) == (network.bytes[bit / 8] & mask);
}

bool entry_covers(std::string_view entry, std::string_view host, const std::optional<IpAddress>& host_ip) {
  if (entry == "*") return true;
  // An IP host is matched only by address entries (or "*"); a name entry never covers it.
  if (host_ip) {
    const auto slash = entry.find('/');
    const auto network = parse_ip(entry.substr(0, slash));
    if (!network) return false;
    std::size_t prefix = network->size * 8;
    if (slash != std::string_view::npos) {
      const std::string digits(entry.substr(slash + 1));
      // At most three digits keeps atoi in range; a prefix beyond 32 or 128 then fails in
      // in_network.
      if (digits.empty() || digits.size() > 3 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) {
        return false;
      }
      prefix = static_cast<std::size_t>(std::atoi(digits.c_str()));
    }
    return in_network(*host_ip, *network, prefix);
  }
  if (entry.starts_with("*.")) entry.remove_prefix(2);
  if (entry.starts_with(".")) entry.remove_prefix(1);
  if (entry.ends_with(".")) entry.remove_suffix(1);
  if (entry.empty()) return false;
  if (host == entry) return true;
  // The character before the suffix must be a dot, so "example.com" covers "a.example.com" but
  // "ample.com" does not cover "example.com".
  return host.size() > entry.size() && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.';
}

}  // namespace

std::optional<std::string> process_env(std::string_view name) {
  // Copied to get the NUL terminator getenv needs.
  const std::string key(name);
  // getenv is safe here: nothing in the shell changes its environment once it runs.
  if (const char* value = std::getenv(key.c_str())) return std::string(value);
  return std::nullopt;
}

bool no_proxy_covers(std::string_view no_proxy, std::string_view host) {
  std::string name = lower(host);
  // The trailing dot is dropped so that "host." and "host" compare equal.
  if (name.ends_with(".")) name.pop_back();
  const auto host_ip = parse_ip(name);
  const std::string list = lower(no_proxy);
  std::string_view rest = list;
  while (!rest.empty()) {
    // Runs of separators produce empty entries, which are skipped rather than matched.
    const auto end = rest.find_first_of(", \t");
    const std::string_view entry = trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (!entry.empty() && entry_covers(entry, name, host_ip)) return true;
  }
  return false;
}

std::string proxy_for(std::string_view scheme, std::string_view host, const EnvLookup& env) {
  const std::string wanted = lower(scheme);
  std::optional<std::string> proxy;
  if (wanted == "https") {
    proxy = lookup(env, "https_proxy");
  } else if (wanted == "http" && !env("REQUEST_METHOD")) {
    proxy = lookup(env, "http_proxy");
  }
  // Any other scheme, or a scheme whose own variable is unset, falls back to ALL_PROXY.
  if (!proxy) proxy = lookup(env, "all_proxy");
  if (!proxy) return {};
  // NO_PROXY is consulted only after a proxy has been found, and it turns the result into a direct
  // connection.
  if (const auto no_proxy = lookup(env, "no_proxy"); no_proxy && no_proxy_covers(*no_proxy, host)) return {};
  return *proxy;
}

}  // namespace shell::service
