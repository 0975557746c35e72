/*
 * Builds the requester's notice about a booking request, either a rejection or a receipt. It is
 * queued in the caller's write transaction, addressed from the request's contact text and signed
 * with the organisation's name.
 */
#include "booking/request_mail.hpp"

#include <fmt/format.h>

#include "booking/org_time.hpp"
#include "notify/address.hpp"
#include "notify/outbox.hpp"
#include "records/org.hpp"
#include "store/items.hpp"

namespace tavro {

namespace {

// The organisation profile inside the transaction; a notice still goes out under the default
// profile when the stored one cannot be read.
Org org_in(WriteTx& tx) {
  // Any error from this read falls back to default_org(), so the notice never fails on the
  // profile.
  auto org = get_item<Org>(tx, "setting", "org");
  return org ? std::move(*org) : default_org();
}

}  // namespace

Result<void> queue_request_mail(WriteTx& tx, const std::optional<std::string>& extra,
                                std::string_view template_word, const RequestRecord& request) {
  const Org org = org_in(tx);
  auto recipients = recipient_list(request.data.contact);
  // The extra address is appended after the contact's addresses.
  if (extra) recipients.push_back(*extra);
  const std::string when = format_meeting_when(org, request.data.start_at, request.data.end_at);
  const auto& topic = request.data.topic;
  std::string subject;
  std::string body;
  // Only the exact word "rejected" picks the rejection text; any other word, the empty one
  // included, gets the receipt text.
  if (template_word == "rejected") {
    subject = fmt::format("Permintaan ditolak: {}", topic);
    body = fmt::format(
        "Halo {},\n\nPermintaan meeting \"{}\" ({}) tidak dapat dipenuhi.\nAlasan: {}\n",
        request.data.requester, topic, when, request.note);
  } else {
    subject = fmt::format("Permintaan diterima: {}", topic);
    body = fmt::format(
        "Halo {},\n\nPermintaan meeting \"{}\" ({}) sudah kami terima dan sedang ditinjau IT "
        "Support. Anda akan menerima undangan setelah disetujui.\n",
        request.data.requester, topic, when);
  }
  body += fmt::format(
      "\n\n—\nPesan otomatis dari Tavro Meeting {}. Balas ke IT Support bila ada pertanyaan.",
      org.name);
  return queue_email(tx, std::move(recipients), std::move(subject), std::move(body), std::nullopt);
}

}  // namespace tavro
