#pragma once

#include <string>
#include <string_view>

namespace tavro {

// The placeholder that the outbox replaces with the opened one-time code when it sends a mail.
inline constexpr std::string_view kSecretPlaceholder = "[[kode-rahasia]]";

// The footer shared by request and meeting mails, with the organisation's name.
std::string mail_footer(std::string_view org_name);

// Subject and body of the mail about a booking request; `rejected` picks the refusal texts.
struct RequestMailText {
  std::string subject;
  std::string body;
};
RequestMailText request_mail_text(bool rejected, std::string_view requester, std::string_view topic,
                                  std::string_view when, std::string_view note,
                                  std::string_view org_name);

}  // namespace tavro
