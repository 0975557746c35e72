#pragma once

#include <string_view>

namespace tavro {

// Unicode White_Space trimming of UTF-8 text (ICU decides what is white space).
std::string_view trim_unicode_space(std::string_view text);
std::string_view trim_leading_unicode_space(std::string_view text);
bool is_unicode_blank(std::string_view text);

}  // namespace tavro
