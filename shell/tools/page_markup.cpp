/*
 * Rewrites an HTML page so it can be served under a nonce-based content policy. prepare_page
 * copies the text through a single forward scan. Comments and ordinary markup are copied as they
 * are. At each style or script start tag, read_start_tag parses the attributes, and a nonce
 * placeholder is inserted right after the tag name. The raw content up to the matching end tag is
 * copied, and for inline scripts it is also hashed with sha256_source. Errors are thrown as
 * PageError rather than returned.
 */
#include "page_markup.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include <openssl/evp.h>

#include "pages/nonce_placeholders.h"

namespace shell::tools {

namespace {

// HTML's white-space characters: tab, LF, FF, CR and space.
constexpr std::string_view kSpace = "\t\n\f\r ";

bool is_space(char c) {
  return kSpace.find(c) != std::string_view::npos;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// True when `text` at `at` holds `name` (any case) followed by white space, "/" or ">".
bool tag_name_at(std::string_view text, size_t at, std::string_view name) {
  // At least one character must follow the name, so "<style" at the very end of the text is not
  // taken as a tag.
  if (at + name.size() >= text.size()) return false;
  if (!equal_ignoring_case(text.substr(at, name.size()), name)) return false;
  const char after = text[at + name.size()];
  return is_space(after) || after == '/' || after == '>';
}

struct Attribute {
  std::string name;  // lower case
  std::string value;
};

struct StartTag {
  size_t end = 0;  // index just past its ">"
  std::vector<Attribute> attributes;
};

// Reads the attributes of the start tag whose name ends before `at`, honouring quoted values that
// contain ">".
StartTag read_start_tag(std::string_view text, size_t at) {
  StartTag tag;
  for (;;) {
    while (at < text.size() && (is_space(text[at]) || text[at] == '/')) ++at;
    if (at >= text.size()) throw PageError{"a start tag is not closed"};
    if (text[at] == '>') {
      tag.end = at + 1;
      return tag;
    }
    Attribute attribute;
    while (at < text.size() && !is_space(text[at]) && text[at] != '/' && text[at] != '>' && text[at] != '=')
      attribute.name += static_cast<char>(std::tolower(static_cast<unsigned char>(text[at++])));
    while (at < text.size() && is_space(text[at])) ++at;
    // An attribute without "=" keeps an empty value but is still present, so a bare "nonce" is
    // still caught by the nonce check in prepare_page.
    if (at < text.size() && text[at] == '=') {
      ++at;
      while (at < text.size() && is_space(text[at])) ++at;
      if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
        const char quote = text[at++];
        const size_t close = text.find(quote, at);
        if (close == std::string_view::npos) throw PageError{"an attribute value is not closed"};
        attribute.value = std::string(text.substr(at, close - at));
        at = close + 1;
      } else {
        while (at < text.size() && !is_space(text[at]) && text[at] != '>') attribute.value += text[at++];
      }
    }
    tag.attributes.push_back(std::move(attribute));
  }
}

std::optional<std::string> attribute_value(const StartTag& tag, std::string_view name) {
  for (const auto& attribute : tag.attributes) {
    // The first attribute with that name wins; later duplicates are ignored.
    if (attribute.name == name) return attribute.value;
  }
  return std::nullopt;
}

// The index of the end tag "</name" that closes raw text starting at `from`.
size_t find_end_tag(std::string_view text, size_t from, std::string_view name) {
  // The content is raw text, so only an end tag counts; "</scripts>" is passed over because
  // tag_name_at requires a blank, "/" or ">" after the name.
  for (size_t at = text.find("</", from); at != std::string_view::npos; at = text.find("</", at + 1)) {
    if (tag_name_at(text, at + 2, name)) return at;
  }
  throw PageError{"a <" + std::string(name) + "> element is not closed"};
}

std::string nonce_attribute(std::string_view placeholder) {
  return " nonce=\"" + std::string(placeholder) + "\"";
}

}  // namespace

std::string normalize_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // For example, "a\r\nb\rc" becomes "a\nb\nc"; a CR LF pair becomes a single LF.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string sha256_source(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &digest_size, EVP_sha256(), nullptr) != 1)
    throw PageError{"SHA-256 failed"};
  // Big enough for the Base64 of the largest digest plus the NUL that EVP_EncodeBlock writes; a
  // 32-byte SHA-256 digest gives 44 characters, ending in one "=".
  unsigned char base64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int length = EVP_EncodeBlock(base64, digest, static_cast<int>(digest_size));
  return "'sha256-" + std::string(reinterpret_cast<const char*>(base64), static_cast<size_t>(length)) + "'";
}

PreparedPage prepare_page(std::string_view text) {
  // The whole text is searched, comments and plain text included.
  for (const auto placeholder : {pages::kStyleNoncePlaceholder, pages::kScriptNoncePlaceholder}) {
    if (text.find(placeholder) != std::string_view::npos)
      throw PageError{"the page already contains the nonce placeholder " + std::string(placeholder)};
  }

  PreparedPage page;
  size_t at = 0;
  while (at < text.size()) {
    const size_t open = text.find('<', at);
    if (open == std::string_view::npos) break;
    page.text.append(text.substr(at, open - at));
    at = open;

    if (text.substr(at).starts_with("<!--")) {  // markup inside a comment is not an element
      const size_t close = text.find("-->", at + 4);
      // An unclosed comment runs to the end of the text and is copied as it stands.
      const size_t end = close == std::string_view::npos ? text.size() : close + 3;
      page.text.append(text.substr(at, end - at));
      at = end;
      continue;
    }
    const bool style = tag_name_at(text, at + 1, "style");
    const bool script = tag_name_at(text, at + 1, "script");
    if (!style && !script) {
      // Any other "<", including that of an end tag, is copied alone, and the scan resumes just
      // after it.
      page.text += '<';
      ++at;
      continue;
    }

    const std::string_view name = style ? "style" : "script";
    // Index just past "<style" or "<script"; the nonce attribute goes in here, ahead of the tag's
    // own attributes.
    const size_t name_end = at + 1 + name.size();
    const StartTag tag = read_start_tag(text, name_end);
    if (attribute_value(tag, "nonce"))
      throw PageError{"a <" + std::string(name) + "> element already carries a nonce attribute"};
    const auto src = attribute_value(tag, "src");

    page.text.append(text.substr(at, name_end - at));
    if (style) {
      page.text += nonce_attribute(pages::kStyleNoncePlaceholder);
    } else if (src) {
      // Leading blanks in src are skipped; std::min turns an all-blank src into an empty URL
      // rather than an out-of-range substr.
      const std::string_view url =
          std::string_view(*src).substr(std::min(src->find_first_not_of(kSpace), src->size()));
      // The case-insensitive "http" prefix covers both http: and https: sources; relative and
      // other sources get no nonce.
      if (url.size() >= 4 && equal_ignoring_case(url.substr(0, 4), "http"))
        page.text += nonce_attribute(pages::kScriptNoncePlaceholder);
    }
    page.text.append(text.substr(name_end, tag.end - name_end));

    const size_t end_tag = find_end_tag(text, tag.end, name);
    const std::string_view content = text.substr(tag.end, end_tag - tag.end);
    // The hash is taken over the content exactly as it appears, so the text should already have LF
    // line ends; a script with src is not hashed even if it has content.
    if (script && !src) page.script_hashes.push_back(sha256_source(content));
    page.text.append(content);
    // The scan resumes at the end tag's "<", which is then copied by the plain-"<" branch.
    at = end_tag;
  }
  // Copies the text after the last "<" when the loop stopped because no "<" remained.
  if (at < text.size()) page.text.append(text.substr(at));
  return page;
}

}  // namespace shell::tools
