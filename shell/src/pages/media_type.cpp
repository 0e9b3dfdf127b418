/*
 * Chooses a Content-Type from a file's name and its leading bytes. sniffed_media_type tries exact
 * binary prefixes first, then the RIFF layout of WebP, then an opening HTML tag.
 * media_type_of_extension maps the text after the last dot, ignoring case. media_type_of prefers
 * sniffing over the name, except for .svg names and for the byte-order-mark answer, and falls back
 * to text/html.
 */
#include "pages/media_type.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace shell::pages {

namespace {

struct Signature {
  std::string_view bytes;
  std::string_view media_type;
};

// Exact byte prefixes of binary formats a page folder may hold.
constexpr std::array kBinarySignatures{
    Signature{"\x89PNG\r\n\x1A\n", "image/png"},
    Signature{"\xFF\xD8\xFF", "image/jpeg"},
    Signature{"GIF87a", "image/gif"},
    Signature{"GIF89a", "image/gif"},
    Signature{"wOFF", "font/woff"},
    Signature{"wOF2", "font/woff2"},
    Signature{"%PDF-", "application/pdf"},
    Signature{std::string_view("\x00\x00\x01\x00", 4), "image/x-icon"},
    Signature{"\xEF\xBB\xBF", "text/plain"},  // a UTF-8 byte order mark says only "text"
};

// Starts of an HTML document, matched case-insensitively after leading white space and followed by
// a blank or ">", as browsers sniff them.
constexpr std::array<std::string_view, 17> kHtmlStarts{
    "<!doctype html", "<html",  "<head", "<script", "<iframe", "<h1", "<div", "<font", "<table", "<a",
    "<style",         "<title", "<b",    "<body",   "<br",     "<p",  "<!--"};

struct Extension {
  std::string_view extension;
  std::string_view media_type;
};

constexpr std::array kExtensions{
    Extension{"html", "text/html"},      Extension{"htm", "text/html"},
    Extension{"css", "text/css"},        Extension{"js", "text/javascript"},
    Extension{"mjs", "text/javascript"}, Extension{"json", "application/json"},
    Extension{"png", "image/png"},       Extension{"jpg", "image/jpeg"},
    Extension{"jpeg", "image/jpeg"},     Extension{"gif", "image/gif"},
    Extension{"webp", "image/webp"},     Extension{"svg", "image/svg+xml"},
    Extension{"ico", "image/x-icon"},    Extension{"woff", "font/woff"},
    Extension{"woff2", "font/woff2"},    Extension{"ttf", "font/ttf"},
    Extension{"otf", "font/otf"},        Extension{"txt", "text/plain"},
    Extension{"pdf", "application/pdf"}, Extension{"wasm", "application/wasm"},
    Extension{"xml", "application/xml"},
};

// Compares byte by byte through tolower on unsigned char, so bytes above 0x7F are never passed as
// negative values.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_html_start(std::string_view body) {
  // Skips HTML white space first; an empty or all-blank body is not HTML.
  const size_t first = body.find_first_not_of("\t\n\f\r ");
  if (first == std::string_view::npos) return false;
  body.remove_prefix(first);
  return std::any_of(kHtmlStarts.begin(), kHtmlStarts.end(), [&](std::string_view start) {
    // The tag must be followed by a space or ">": "<br>" matches "<br" but "<brand" does not, and
    // a "<b" at the very end of the body fails the size test.
    return starts_with_ignoring_case(body, start) && body.size() > start.size() &&
           (body[start.size()] == ' ' || body[start.size()] == '>');
  });
}

bool is_webp(std::string_view body) {
  // Bytes 4 to 7 are not compared; "WEBPVP" must sit at offset 8, so a body shorter than 14 bytes
  // is never WebP.
  return body.size() >= 14 && body.substr(0, 4) == "RIFF" && body.substr(8, 6) == "WEBPVP";
}

}  // namespace

std::string_view sniffed_media_type(std::string_view body) {
  // substr clamps to the length of the body, so a body shorter than a signature compares unequal
  // and is never read past its end.
  for (const auto& signature : kBinarySignatures) {
    if (body.substr(0, signature.bytes.size()) == signature.bytes) return signature.media_type;
  }
  if (is_webp(body)) return "image/webp";
  if (is_html_start(body)) return "text/html";
  return {};
}

std::string_view media_type_of_extension(std::string_view name) {
  // Only the last dot counts: "app.min.JS" gives "js" and text/javascript, and a name with no dot
  // gives an empty answer.
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  const std::string extension = lower(name.substr(dot + 1));
  for (const auto& known : kExtensions) {
    if (known.extension == extension) return known.media_type;
  }
  return {};
}

std::string_view media_type_of(std::string_view name, std::string_view body) {
  // SVG names skip sniffing entirely, so their bytes never override image/svg+xml.
  if (!lower(name).ends_with(".svg")) {
    const std::string_view sniffed = sniffed_media_type(body);
    // A byte order mark alone says only "text", so the extension decides instead: a BOM-led
    // "a.css" stays text/css.
    if (!sniffed.empty() && sniffed != "text/plain") return sniffed;
  }
  const std::string_view by_extension = media_type_of_extension(name);
  // With no known extension and no sniffed type the answer is text/html; for example, "notes" with
  // plain bytes.
  return by_extension.empty() ? std::string_view("text/html") : by_extension;
}

}  // namespace shell::pages
