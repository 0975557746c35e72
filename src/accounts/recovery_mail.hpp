#pragma once

#include <string>
#include <string_view>

namespace tavro {

inline constexpr std::string_view kResetMailSubject = "Kode pemulihan kata sandi Tavro Meeting";

// The body of the reset mail. It carries the placeholder, never the code itself.
std::string reset_mail_body(std::string_view user_name, std::string_view org_name);

}  // namespace tavro
