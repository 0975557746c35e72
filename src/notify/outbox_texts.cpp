/*
 * Builds the Indonesian subject and body of booking-request mails, and the shared footer that ends
 * them. The note appears only in the refusal text.
 */
#include "notify/outbox_texts.hpp"

#include <fmt/format.h>

namespace tavro {

// The footer starts with two line breaks and a dash line, so it can be appended straight after a
// body that ends in a newline.
std::string mail_footer(std::string_view org_name) {
  return fmt::format(
      "\n\n\u2014\nPesan otomatis dari Tavro Meeting {}. Balas ke IT Support bila ada pertanyaan.",
      org_name);
}

RequestMailText request_mail_text(bool rejected, std::string_view requester, std::string_view topic,
                                  std::string_view when, std::string_view note,
                                  std::string_view org_name) {
  RequestMailText t;
  if (rejected) {
    t.subject = fmt::format("Permintaan ditolak: {}", topic);
    t.body = fmt::format(
        "Halo {},\n\nPermintaan meeting \"{}\" ({}) tidak dapat dipenuhi.\nAlasan: {}\n", requester,
        topic, when, note);
  } else {
    t.subject = fmt::format("Permintaan diterima: {}", topic);
    t.body = fmt::format(
        "Halo {},\n\nPermintaan meeting \"{}\" ({}) sudah kami terima dan sedang ditinjau IT "
        "Support. Anda akan menerima undangan setelah disetujui.\n",
        requester, topic, when);
  }
  t.body += mail_footer(org_name);
  return t;
}

}  // namespace tavro
