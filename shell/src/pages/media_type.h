#pragma once

#include <string_view>

namespace shell::pages {

// The media type of a body served under the requested `name`: unless the name ends in ".svg", the
// body's leading bytes decide when they match a known signature other than plain text; otherwise
// the name's extension does, and a name without a known extension is served as "text/html".
std::string_view media_type_of(std::string_view name, std::string_view body);

// The media type the extension of `name` names; empty when the extension is not a known one.
std::string_view media_type_of_extension(std::string_view name);

// The media type the leading bytes of `body` show; empty when no known signature matches.
std::string_view sniffed_media_type(std::string_view body);

}  // namespace shell::pages
