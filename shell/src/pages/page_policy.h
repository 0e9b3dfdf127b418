#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pages/content_store.h"
#include "pages/nonce.h"

namespace shell::pages {

// One directive of a content-security policy: its name and its sources in order.
struct Directive {
  std::string name;
  std::vector<std::string> sources;
  bool operator==(const Directive&) const = default;
};

// Splits a policy at ";", trims each part and splits it at single blanks (so two blanks in a row
// give an empty source). A later directive replaces an earlier one of the same name in its place.
// Parts that are empty after trimming (a trailing ";") are not directives and are dropped.
std::vector<Directive> parse_policy(std::string_view text);

// Each directive as its name and its sources joined by single blanks; directives joined by "; ".
std::string write_policy(const std::vector<Directive>& directives);

// The policy the local pages are served under, for the service at `app_origin`.
std::string configured_policy_for(std::string_view app_origin);

// The configured policy of this executable: configured_policy_for(build_settings().app_origin).
const std::string& configured_policy();

// A page as served: its text with every nonce placeholder replaced, and its policy.
struct ServedPage {
  std::string text;
  std::string policy;
};

// Builds the policy of one response for the page stored under `key`: a fresh nonce for every
// placeholder occurrence, and the page's hash sources, added to "script-src" and "style-src".
ServedPage build_page_policy(std::string_view text, std::string_view key, const ContentStore& store,
                             std::string_view configured, const NonceSource& next_nonce);

}  // namespace shell::pages
