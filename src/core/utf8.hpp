#pragma once

#include <string>
#include <string_view>

namespace tavro {

// Well-formed UTF-8: no stray, overlong or truncated sequences, no surrogates.
bool is_well_formed_utf8(std::string_view bytes);

// Each ill-formed sequence replaced by U+FFFD, as a path or an environment value is turned into
// text.
std::string replace_ill_formed_utf8(std::string_view bytes);

}  // namespace tavro
