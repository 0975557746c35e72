#pragma once

#include <string_view>

namespace tavro {

// The media type of a file extension (letters in any case), or empty when the table lacks it.
std::string_view media_type_for_extension(std::string_view extension);

// The media type of a file name by the extension of its last segment; "application/octet-stream"
// when it has none or the table lacks it.
std::string_view media_type_for_name(std::string_view name);

}  // namespace tavro
