#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavro {

// Percent-decodes one path segment; gives nothing for a malformed escape.
std::optional<std::string> percent_decode(std::string_view text);

// Every byte outside A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex), so that an outside id stays
// one segment of the path it is put into.
std::string encode_path_segment(std::string_view text);

}  // namespace tavro
