#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavro {

// The loose address test shared by mail settings, recipients, setup, user administration and
// password recovery. It never fails.
bool is_valid_email(std::string_view text);

// Trim, then lower-case: the stored form of account e-mail addresses.
std::string normalize_email(std::string_view text);

// The valid addresses of a free text (a contact field), in text order, repetitions kept.
std::vector<std::string> recipient_list(std::string_view text);

}  // namespace tavro
