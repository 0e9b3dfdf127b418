#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace shell::service {

// Reads one environment variable; nullopt when it is not set. Tests pass a table instead of the
// process environment.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment as an EnvLookup.
std::optional<std::string> process_env(std::string_view name);

// The proxy that a request to `scheme`://`host` goes through, chosen from the conventional variables:
// the scheme's own variable (HTTPS_PROXY for https, HTTP_PROXY for http) before ALL_PROXY, each read
// under its upper-case name first and then its lower-case name, with HTTP_PROXY and http_proxy ignored
// when REQUEST_METHOD is set (a CGI program would otherwise take a client's "Proxy:" header as its
// proxy), and no proxy at all when NO_PROXY (or no_proxy) covers the host. An empty variable counts as
// unset. The answer is the variable's value as written, or an empty string for a direct connection.
std::string proxy_for(std::string_view scheme, std::string_view host, const EnvLookup& env);

// Whether a NO_PROXY list covers `host`. The list is separated by commas (and blanks). "*" covers
// every host; a name covers itself and its subdomains (a leading "." or "*." is ignored); an IP
// address covers that address and an address with a prefix length ("10.0.0.0/8", "fd00::/8") covers
// its network. Names compare without regard to case or a trailing dot; an IPv6 host may be bracketed.
bool no_proxy_covers(std::string_view no_proxy, std::string_view host);

}  // namespace shell::service
