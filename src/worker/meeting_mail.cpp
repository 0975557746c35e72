/*
 * Queues calendar mail for a group of meetings. It picks the texts for the kind of change, then
 * gathers recipients from the first meeting's contact, from requests linked to any of the meetings
 * and from those requests' owners. It writes a body listing every date and adds a calendar
 * attachment. All reads and the queued email go through the caller's write transaction, so the
 * mail is kept only if that transaction commits.
 */
#include "worker/meeting_mail.hpp"

#include <fmt/format.h>

#include "booking/icalendar.hpp"
#include "booking/meeting_store.hpp"
#include "booking/org_time.hpp"
#include "booking/record_io.hpp"
#include "notify/address.hpp"
#include "notify/outbox.hpp"
#include "records/org.hpp"
#include "records/request.hpp"
#include "store/items.hpp"

namespace tavro {
namespace {

// subject holds one {} that is filled with the topic at run time; method is the iCalendar method
// of the attachment.
struct MailTexts {
  std::string_view subject;
  std::string_view opening;
  std::string_view method;
};

std::optional<MailTexts> texts_for(std::string_view kind) {
  if (kind == "confirmed") {
    return MailTexts{"Undangan: {}", "Meeting Zoom Anda sudah dijadwalkan.", "REQUEST"};
  }
  if (kind == "updated") {
    return MailTexts{"Jadwal diubah: {}", "Jadwal meeting berubah. Link peserta tetap sama.",
                     "REQUEST"};
  }
  if (kind == "moved") {
    return MailTexts{"Link baru: {}",
                     "Meeting dipindahkan ke akun Zoom lain. Gunakan link baru di bawah; link "
                     "lama tidak berlaku.",
                     "REQUEST"};
  }
  if (kind == "cancelled") {
    return MailTexts{"Dibatalkan: {}", "Meeting berikut dibatalkan.", "CANCEL"};
  }
  // Any other kind has no texts, so queue_meeting_mail queues nothing for it.
  return std::nullopt;
}

// The organisation as stored; a missing or unreadable profile falls back to the default. Neither
// case fails a statement, so the transaction stays usable.
Org org_or_default(WriteTx& tx) {
  auto org = load_record<Org>(tx, "setting", "org");
  return org ? *org : default_org();
}

}  // namespace

Result<std::vector<std::string>> meeting_mail_recipients(WriteTx& tx,
                                                         const std::vector<Meeting>& meetings) {
  std::vector<std::string> out;
  if (meetings.empty()) return out;
  // The first meeting's contact starts the list; the other meetings' contacts are not read.
  out = recipient_list(meetings.front().input.contact);
  auto requests = list_records<RequestRecord>(tx, "request");
  if (!requests) return requests.error();
  auto users = list_json_items(tx, "user");
  if (!users) return users.error();
  for (const auto& request : *requests) {
    if (!request.meeting_id) continue;
    bool linked = false;
    // A request counts when its meeting id names any of the meetings; linked stays true once set.
    for (const auto& m : meetings) linked = linked || m.id == *request.meeting_id;
    if (!linked) continue;
    for (auto& address : recipient_list(request.data.contact)) out.push_back(std::move(address));
    // A request without an owner adds only its contact addresses.
    if (!request.owner_id) continue;
    for (const auto& user : *users) {
      auto id = user.is_object() ? user.find("id") : user.end();
      if (!user.is_object() || id == user.end() || !id->is_string() ||
          id->get<std::string>() != *request.owner_id) {
        continue;
      }
      if (auto email = user.find("email"); email != user.end() && email->is_string()) {
        out.push_back(email->get<std::string>());
      }
      // The first user with the owner's id ends the search, whether or not it holds an email text.
      break;
    }
  }
  return out;
}

Result<void> queue_meeting_mail(WriteTx& tx, const AppState& state, std::string_view kind,
                                const std::vector<Meeting>& meetings) {
  auto texts = texts_for(kind);
  if (!texts || meetings.empty()) return {};
  auto recipients = meeting_mail_recipients(tx, meetings);
  if (!recipients) return recipients.error();
  // When no address was found, nothing is queued, and that is not an error.
  if (recipients->empty()) return {};

  Org org = org_or_default(tx);
  auto hosts = list_hosts_tx(tx);
  if (!hosts) return hosts.error();
  const Meeting& first = meetings.front();
  std::string host_name;
  // An unknown host leaves the name empty, and the mail still goes out.
  for (const auto& h : *hosts) {
    if (h.id == first.input.host_id) {
      host_name = h.name;
      break;
    }
  }

  std::string dates;
  // Each meeting gives one bullet line, formatted with the organisation's settings and joined by
  // line feeds, with no trailing one.
  for (const auto& m : meetings) {
    if (!dates.empty()) dates += '\n';
    dates += fmt::format("• {}", format_meeting_when(org, m.input.start_at, m.input.end_at));
  }

  std::string subject = fmt::format(fmt::runtime(texts->subject), first.input.topic);
  std::string body = fmt::format("Halo,\n\n{}\n\n{}\n{}\nAkun Zoom: {}\nPIC: {}\n", texts->opening,
                                 first.input.topic, dates, host_name, first.input.pic);
  // Cancellations leave out the first meeting's description; every other kind includes it.
  if (texts->method != "CANCEL") body += fmt::format("\n{}\n", ics_description(first));
  body += fmt::format(
      "\n\n—\nPesan otomatis dari Tavro Meeting {}. Balas ke IT Support bila ada pertanyaan.",
      org.name);

  // One calendar covers all the meetings and uses the same method as the texts.
  CalendarPart calendar{write_icalendar(meetings, texts->method, std::nullopt, state.clock),
                        std::string(texts->method)};
  return queue_email(tx, std::move(*recipients), std::move(subject), std::move(body),
                     std::move(calendar));
}

}  // namespace tavro
