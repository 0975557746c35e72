#pragma once

#include <string>
#include <string_view>

namespace tavro {

// The Unicode default full lower-case mapping (one character may become several; capital sigma
// becomes the final sigma where the Final_Sigma condition holds). Locale-independent. Invalid
// UTF-8 sequences become U+FFFD.
std::string to_lower_full(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Replaces every ill-formed UTF-8 sequence by U+FFFD.
std::string to_valid_utf8(std::string_view text);

// Removes Unicode White_Space characters (line breaks included) from both ends.
std::string_view trim_white_space(std::string_view text);

}  // namespace tavro
