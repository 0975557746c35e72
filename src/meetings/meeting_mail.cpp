/*
 * Queues the e-mails that follow request and meeting changes inside the caller's write
 * transaction. Request mails use fixed request texts. Meeting mails gather recipients from the
 * first meeting's contact, the requests linked to each meeting and those requests' owner accounts.
 * They then build one body listing every meeting's time and attach a calendar whose method follows
 * the mail kind. Both fall back to a default organisation profile when the stored one cannot be
 * read.
 */
#include "meetings/meeting_mail.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/email_address.hpp"
#include "core/zone_time.hpp"
#include "meetings/icalendar.hpp"
#include "meetings/meeting_store.hpp"
#include "notify/outbox.hpp"
#include "notify/outbox_texts.hpp"
#include "org/org_settings.hpp"
#include "store/decoded_items.hpp"
#include "store/items.hpp"
#include "store/request_items.hpp"

namespace tavro {
namespace {

// A mail is never worth failing the change for an unreadable organisation profile.
Org org_or_default(WriteTx& tx) {
  auto org = get_org_settings_tx(tx);
  return org ? std::move(*org) : default_org();
}

// Subject pattern with one {} for the topic, the first paragraph of the body, and the calendar
// method.
struct MeetingMailText {
  std::string_view subject;
  std::string_view opening;
  std::string_view method;
};

MeetingMailText meeting_mail_text(MeetingMailKind kind) {
  switch (kind) {
    case MeetingMailKind::confirmed:
      return {"Undangan: {}", "Meeting Zoom Anda sudah dijadwalkan.", "REQUEST"};
    case MeetingMailKind::updated:
      return {"Jadwal diubah: {}", "Jadwal meeting berubah. Link peserta tetap sama.", "REQUEST"};
    case MeetingMailKind::moved:
      return {"Link baru: {}",
              "Meeting dipindahkan ke akun Zoom lain. Gunakan link baru di bawah; link lama tidak "
              "berlaku.",
              "REQUEST"};
    case MeetingMailKind::cancelled:
      // Cancelled falls out of the switch to the return below, which also answers any value
      // outside the enum.
      break;
  }
  return {"Dibatalkan: {}", "Meeting berikut dibatalkan.", "CANCEL"};
}

}  // namespace

Result<void> queue_templated_mail(WriteTx& tx, const RequestRecord& request,
                                  const Word<RequestStatus>& status,
                                  const std::optional<std::string>& extra) {
  auto recipients = recipient_list(request.data.contact);
  if (extra) recipients.push_back(*extra);
  Org org = org_or_default(tx);
  std::string when = format_meeting_when(org, request.data.start_at, request.data.end_at);
  auto text = request_mail_text(status == RequestStatus::rejected, request.data.requester,
                                request.data.topic, when, request.note, org.name);
  return queue_email(tx, std::move(recipients), std::move(text.subject), std::move(text.body),
                     std::nullopt);
}

// The requests of the meetings are found by their meeting through an index, and each owner by
// the id of its account: a completion's mail reads what it sends to, not every request and user.
Result<std::vector<std::string>> meeting_mail_recipients(WriteTx& tx,
                                                         const std::vector<Meeting>& meetings) {
  std::vector<std::string> out;
  if (meetings.empty()) return out;
  out = recipient_list(meetings.front().input.contact);

  std::vector<std::string_view> asked;
  for (const auto& m : meetings) {
    // Repeated meeting ids are looked up once; the views point into meetings, which outlives the
    // loop.
    if (std::find(asked.begin(), asked.end(), m.id) != asked.end()) continue;
    asked.push_back(m.id);
    auto requests = decode_bodies<RequestRecord>(list_request_texts_of_meeting(tx, m.id));
    if (!requests) return requests.error();
    for (const auto& request : *requests) {
      // Only requests whose own meeting_id matches are used, so an index row that names another
      // meeting adds no addresses.
      if (request.meeting_id != m.id) continue;
      for (auto& address : recipient_list(request.data.contact)) out.push_back(std::move(address));
      if (!request.owner_id) continue;
      auto user = get_json_item(tx, kKindOf<User>, *request.owner_id);
      if (!user) {
        // An owner account that no longer exists is skipped; any other read failure fails the
        // whole mail.
        if (user.error().status == 404) continue;
        return user.error();
      }
      auto id = user->find("id");
      // The stored item must be an object whose id equals the owner id; anything else is skipped
      // rather than reported.
      if (!user->is_object() || id == user->end() || !id->is_string() ||
          id->get_ref<const std::string&>() != *request.owner_id) {
        continue;
      }
      // The account address is taken as stored: it was checked when the account was made.
      auto email = user->find("email");
      if (email != user->end() && email->is_string()) out.push_back(email->get<std::string>());
    }
  }
  return out;
}

Result<void> queue_meeting_mail(WriteTx& tx, MeetingMailKind kind,
                                const std::vector<Meeting>& meetings) {
  if (meetings.empty()) return ok();
  auto recipients = meeting_mail_recipients(tx, meetings);
  if (!recipients) return recipients.error();
  // Recipients are gathered before the organisation and hosts are read, so a mail with no one to
  // send to reads nothing more.
  if (recipients->empty()) return ok();

  Org org = org_or_default(tx);
  auto hosts = list_hosts_tx(tx);
  if (!hosts) return hosts.error();
  const Meeting& first = meetings.front();
  std::string host_name;
  // The host name stays empty when the first meeting's host is not among the stored hosts.
  for (const auto& h : *hosts) {
    if (h.id == first.input.host_id) {
      host_name = h.name;
      break;
    }
  }

  std::string dates;
  // Each meeting adds one bullet line; two meetings give two lines joined by one newline.
  for (const auto& m : meetings) {
    if (!dates.empty()) dates += '\n';
    dates += "\u2022 ";
    dates += format_meeting_when(org, m.input.start_at, m.input.end_at);
  }

  const MeetingMailText text = meeting_mail_text(kind);
  // fmt::runtime is needed because the pattern is chosen at run time rather than given as a
  // compile-time literal.
  std::string subject = fmt::format(fmt::runtime(text.subject), first.input.topic);
  std::string body = fmt::format("Halo,\n\n{}\n\n{}\n{}\nAkun Zoom: {}\nPIC: {}\n", text.opening,
                                 first.input.topic, dates, host_name, first.input.pic);
  // Cancellation mails leave out the meeting description, while every kind still attaches a
  // calendar.
  const bool cancel = text.method == "CANCEL";
  if (!cancel) body += fmt::format("\n{}\n", ics_description(first));
  body += mail_footer(org.name);

  CalendarPart calendar{write_icalendar(meetings, text.method, std::nullopt, tx.clock()),
                        std::string(text.method)};
  return queue_email(tx, std::move(*recipients), std::move(subject), std::move(body),
                     std::move(calendar));
}

}  // namespace tavro
