/*
 * Builds the content-security policy of each served page. The configured policy text is parsed
 * into directives, the page's placeholders are swapped for fresh nonces, and those nonces plus the
 * page's stored hash sources are added to script-src and style-src before the directives are
 * written back to text. Script placeholders are filled before style ones, so a counting nonce
 * source numbers every script nonce first.
 */
#include "pages/page_policy.h"

#include <algorithm>

#include "config/build_settings.h"
#include "pages/nonce_placeholders.h"

namespace shell::pages {

namespace {

constexpr std::string_view kWhiteSpace = " \t\n\f\r";

std::string_view trim(std::string_view text) {
  const size_t first = text.find_first_not_of(kWhiteSpace);
  // Text of whitespace only trims to empty, which parse_policy then drops.
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kWhiteSpace);
  return text.substr(first, last - first + 1);
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  for (;;) {
    const size_t at = text.find(separator);
    // Always yields at least one part: "a;;b" gives "a", "" and "b", and an empty text gives one
    // empty part.
    parts.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Replaces every occurrence of `placeholder` by a fresh nonce and returns the nonces in order.
std::vector<std::string> fill_nonces(std::string& text, std::string_view placeholder,
                                     const NonceSource& next_nonce) {
  std::vector<std::string> nonces;
  size_t at = 0;
  while ((at = text.find(placeholder, at)) != std::string::npos) {
    nonces.push_back(nonce_text(next_nonce()));
    text.replace(at, placeholder.size(), nonces.back());
    // Skipping past the inserted digits keeps the search from rescanning them.
    at += nonces.back().size();
  }
  return nonces;
}

Directive& find_or_create(std::vector<Directive>& directives, std::string_view name) {
  const auto found =
      std::find_if(directives.begin(), directives.end(), [&](const Directive& d) { return d.name == name; });
  if (found != directives.end()) return *found;
  // A missing directive is appended last with no sources, and admit fills it.
  return directives.emplace_back(Directive{std::string(name), {}});
}

// Admits the page's nonces and hashes of one kind in `directive_name`; leaves the policy as it is
// when there are neither.
void admit(std::vector<Directive>& directives, std::string_view directive_name,
           const std::vector<std::string>& nonces, const std::vector<std::string>& hashes) {
  if (nonces.empty() && hashes.empty()) return;
  auto& sources = find_or_create(directives, directive_name).sources;
  // 'self' is added only once, so files of the page's own origin stay allowed beside the nonces
  // and hashes.
  if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) sources.emplace_back("'self'");
  for (const auto& nonce : nonces) sources.push_back("'nonce-" + nonce + "'");
  sources.insert(sources.end(), hashes.begin(), hashes.end());
}

}  // namespace

std::vector<Directive> parse_policy(std::string_view text) {
  std::vector<Directive> directives;
  for (const auto& part : split(text, ';')) {
    const std::string_view trimmed = trim(part);
    if (trimmed.empty()) continue;
    std::vector<std::string> words = split(trimmed, ' ');
    // words is never empty, since split returns at least one part, and trimmed is non-empty, so
    // the name is non-empty.
    Directive directive{std::move(words.front()),
                        {std::make_move_iterator(words.begin() + 1), std::make_move_iterator(words.end())}};
    const auto same = std::find_if(directives.begin(), directives.end(),
                                   [&](const Directive& d) { return d.name == directive.name; });
    // For "a x; b y; a z" the second a replaces the first in place, giving a z, then b y.
    if (same != directives.end()) {
      *same = std::move(directive);
    } else {
      directives.push_back(std::move(directive));
    }
  }
  return directives;
}

std::string write_policy(const std::vector<Directive>& directives) {
  std::string out;
  for (const auto& directive : directives) {
    // No separator goes before the first directive, and an empty list writes an empty string.
    if (!out.empty()) out += "; ";
    out += directive.name;
    for (const auto& source : directive.sources) {
      out += ' ';
      out += source;
    }
  }
  return out;
}

std::string configured_policy_for(std::string_view app_origin) {
  const std::string origin(app_origin);
  return write_policy({
      {"default-src", {"'self'"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"img-src", {"'self'", "data:", origin}},
      {"script-src", {"'self'"}},
      {"connect-src", {"'self'", origin}},
  });
}

const std::string& configured_policy() {
  // Built on the first call and kept for the process; a function-local static is initialised once,
  // even across threads.
  static const std::string policy = configured_policy_for(config::build_settings().app_origin);
  return policy;
}

ServedPage build_page_policy(std::string_view text, std::string_view key, const ContentStore& store,
                             std::string_view configured, const NonceSource& next_nonce) {
  std::vector<Directive> directives = parse_policy(configured);

  std::vector<std::string> script_hashes;
  std::vector<std::string> style_hashes;
  // A key the store has no hashes for adds none, and any kind other than Script counts as a style
  // hash.
  for (const auto& hash : store.hashes(key).value_or(std::vector<HashSource>{})) {
    (hash.kind == HashKind::Script ? script_hashes : style_hashes).push_back(hash.source);
  }

  ServedPage page{std::string(text), {}};
  const auto script_nonces = fill_nonces(page.text, kScriptNoncePlaceholder, next_nonce);
  admit(directives, "script-src", script_nonces, script_hashes);
  const auto style_nonces = fill_nonces(page.text, kStyleNoncePlaceholder, next_nonce);
  admit(directives, "style-src", style_nonces, style_hashes);

  page.policy = write_policy(directives);
  return page;
}

}  // namespace shell::pages
