/*
 * Tests how meeting and request notices are queued as email items. It covers request status mails
 * through queue_templated_mail, the recipient list from meeting_mail_recipients, and confirmed,
 * cancelled, updated and moved meeting mails through queue_meeting_mail. Where mail is expected, a
 * test first stores mail settings. It then queues inside a write transaction that in_tx commits,
 * and reads the stored "email" items back as JSON to check subject, body, recipients and any
 * calendar attached. Compared bodies end with a footer that carries the stored organisation's
 * name.
 */
#include "meetings/meeting_mail.hpp"

#include <nlohmann/json.hpp>

#include "meetings/booking_fixture.hpp"
#include "meetings/icalendar.hpp"
#include "org/org_settings.hpp"
#include "store/items.hpp"
#include "store/store_errors.hpp"
#include "support/mail_settings.hpp"
#include "support/stored_ids.hpp"

namespace tavro::test {
namespace {

// Footer for the default organisation; each body compared in full must end with exactly this text.
constexpr std::string_view kFooterKantor =
    "\n\n\u2014\nPesan otomatis dari Tavro Meeting Kantor. Balas ke IT Support bila ada "
    "pertanyaan.";

class MeetingMail : public BookingFixture {
 protected:
  // Stores mail settings in their own committed transaction. Without them, the first test shows
  // that queueing succeeds but adds nothing.
  void enable_smtp() {
    auto tx = begin_write(pool()).value();
    ASSERT_TRUE(test::store_mail_settings(tx).has_value());
    ASSERT_TRUE(tx.commit().has_value());
  }

  // Runs fn on a fresh write transaction and commits only when fn succeeded. A failure is recorded
  // with fn's message and the commit is skipped.
  template <class Fn>
  void in_tx(Fn fn) {
    auto tx = begin_write(pool()).value();
    auto r = fn(tx);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    ASSERT_TRUE(tx.commit().has_value());
  }

  // Parses the body of every stored email item as JSON, in the order item_bodies gives them.
  std::vector<nlohmann::json> emails() {
    std::vector<nlohmann::json> out;
    for (const auto& t : item_bodies(pool(), "email").value())
      out.push_back(nlohmann::json::parse(t));
    return out;
  }

  // The request starts two days and two hours after kStart and lasts 90 minutes. Its note is what
  // the rejection mail gives as the reason.
  static RequestRecord request(const std::string& id, const std::string& contact) {
    RequestRecord r;
    r.id = id;
    r.data = input("h1", kStart + 2 * 86400 + 2 * 3600, 5400, "Rapat Anggaran");
    r.data.requester = "Ani";
    r.data.contact = contact;
    r.status = RequestStatus::submitted;
    r.note = "Ruang penuh";
    r.created_at = kStart;
    return r;
  }

  // A revision of 2 shows up as SEQUENCE:2 in the confirmed invitation and SEQUENCE:3 in the
  // cancellation.
  static Meeting meeting_of(const std::string& id, std::int64_t start, const std::string& contact) {
    Meeting m;
    m.id = id;
    m.input = input("h2", start, 3600, "Sprint");
    m.input.contact = contact;
    m.input.pic = "Budi";
    m.status = MeetingStatus::confirmed;
    m.execution = MeetingExecution::scheduled;
    m.source = MeetingSource::app;
    m.revision = 2;
    return m;
  }
};

// Without mail settings the call still succeeds and queues no email item.
TEST_F(MeetingMail, RequestMailsWithoutSmtpQueueNothingAndSucceed) {
  in_tx([&](WriteTx& tx) {
    return queue_templated_mail(tx, request("r1", "ani@kantor.id"), Word<RequestStatus>("received"),
                                std::nullopt);
  });
  EXPECT_TRUE(emails().empty());
}

TEST_F(MeetingMail, RequestMailTextsByStatus) {
  enable_smtp();
  struct Case {
    std::string status;
    std::optional<std::string> extra;
    std::string subject;
    std::string body;
    nlohmann::json to;
  };
  const std::string when = "Rabu, 7 Januari 2026, 09:00\u201310:30 WIB";
  // The contact mixes a named address in angle brackets, semicolon and comma separators and a
  // phone number. Only the two addresses reach "to", keeping their case, and the expected lists
  // show the recipients in byte order.
  std::vector<Case> cases = {
      {"received",
       std::nullopt,
       "Permintaan diterima: Rapat Anggaran",
       "Halo Ani,\n\nPermintaan meeting \"Rapat Anggaran\" (" + when +
           ") sudah kami terima dan sedang ditinjau IT Support. Anda akan menerima undangan "
           "setelah disetujui.\n",
       {"Ani@Kantor.id", "b@kantor.id"}},
      // The extra address is neither checked nor folded to lower case.
      {"rejected",
       std::string("Owner@Kantor.ID"),
       "Permintaan ditolak: Rapat Anggaran",
       "Halo Ani,\n\nPermintaan meeting \"Rapat Anggaran\" (" + when +
           ") tidak dapat dipenuhi.\nAlasan: Ruang penuh\n",
       {"Ani@Kantor.id", "Owner@Kantor.ID", "b@kantor.id"}},
      {"Rejected",
       std::string("not an address"),
       "Permintaan diterima: Rapat Anggaran",
       "",
       {"Ani@Kantor.id", "b@kantor.id", "not an address"}},
  };
  for (const auto& c : cases) {
    // Clears earlier email items so each case sees exactly the one it queued.
    in_tx([&](WriteTx& tx) -> Result<void> {
      if (auto r = tx.run("DELETE FROM items WHERE kind='email'"); !r)
        return storage_error(r.error().text);
      return ok();
    });
    in_tx([&](WriteTx& tx) {
      return queue_templated_mail(tx, request("r1", "Nama <Ani@Kantor.id>; b@kantor.id, 0812"),
                                  Word<RequestStatus>(c.status), c.extra);
    });
    auto list = emails();
    ASSERT_EQ(list.size(), 1u) << c.status;
    EXPECT_EQ(list[0]["subject"], c.subject);
    // The empty expected body in the capitalised "Rejected" case leaves its body unchecked; that
    // status word gets the received subject, not the rejected one.
    if (!c.body.empty()) {
      EXPECT_EQ(list[0]["body"], c.body + std::string(kFooterKantor));
    }
    EXPECT_EQ(list[0]["to"], c.to);
    // Request mails carry no calendar attachment.
    EXPECT_TRUE(list[0]["ics"].is_null());
  }
}

TEST_F(MeetingMail, RequestMailUsesTheStoredOrganisation) {
  enable_smtp();
  // Changing the stored organisation's name and timezone changes both the footer and the times:
  // the same request reads 11:00–12:30 WIT instead of 09:00–10:30 WIB.
  in_tx([&](WriteTx& tx) {
    Org org = default_org();
    org.name = "Dinas Kominfo";
    org.timezone = "WIT";
    return save_org_settings(tx, org);
  });
  in_tx([&](WriteTx& tx) {
    return queue_templated_mail(tx, request("r1", "ani@kantor.id"), Word<RequestStatus>("received"),
                                std::nullopt);
  });
  auto body = emails().at(0)["body"].get<std::string>();
  EXPECT_NE(body.find("(Rabu, 7 Januari 2026, 11:00\u201312:30 WIT)"), std::string::npos) << body;
  EXPECT_TRUE(
      body.ends_with("Pesan otomatis dari Tavro Meeting Dinas Kominfo. Balas ke IT "
                     "Support bila ada pertanyaan."));
}

// Expected recipients are m1's own contact, plus the contact of request r1, which links to m2, and
// its owner's email. r2 links to a meeting not in the list, u3 has no email, "tanpa alamat" is not
// an address, and m2's own contact does not appear.
TEST_F(MeetingMail, RecipientsCollectContactsOfLinkedRequestsAndTheirOwners) {
  std::int64_t t = next_monday_nine();
  std::vector<Meeting> meetings = {meeting_of("m1", t, "ani@kantor.id"),
                                   meeting_of("m2", t + 7 * 86400, "ignored@kantor.id")};
  in_tx([&](WriteTx& tx) -> Result<void> {
    auto linked = request("r1", "cici@kantor.id");
    linked.meeting_id = "m2";
    linked.owner_id = "u1";
    auto unlinked = request("r2", "dedi@kantor.id");
    unlinked.meeting_id = "m9";
    unlinked.owner_id = "u2";
    auto no_owner_mail = request("r3", "tanpa alamat");
    no_owner_mail.meeting_id = "m1";
    no_owner_mail.owner_id = "u3";
    for (const auto& r : {linked, unlinked, no_owner_mail})
      if (auto s = put_request(tx, r); !s) return s;
    if (auto s = put_json_item(tx, "user", "u1", {{"id", "u1"}, {"email", "Owner@Kantor.id"}}); !s)
      return s;
    if (auto s = put_json_item(tx, "user", "u2", {{"id", "u2"}, {"email", "u2@kantor.id"}}); !s)
      return s;
    return put_json_item(tx, "user", "u3", {{"id", "u3"}});
  });
  auto tx = begin_write(pool()).value();
  auto to = meeting_mail_recipients(tx, meetings);
  ASSERT_TRUE(to.has_value());
  // Sorted before comparing because the order of the result is not checked.
  std::sort(to->begin(), to->end());
  EXPECT_EQ(*to, (std::vector<std::string>{"Owner@Kantor.id", "ani@kantor.id", "cici@kantor.id"}));
}

TEST_F(MeetingMail, SeriesInvitationHoldsEveryDateAndOneCalendar) {
  enable_smtp();
  std::int64_t t = next_monday_nine();
  // Only the first meeting has a contact and join details, and the body shows the first meeting's
  // description.
  std::vector<Meeting> meetings = {meeting_of("m1", t, "ani@kantor.id"),
                                   meeting_of("m2", t + 7 * 86400, "")};
  meetings[0].join_url = "https://zoom.example/j/123";
  meetings[0].zoom_id = "12345678901";
  meetings[0].passcode = "abc";
  in_tx([&](WriteTx& tx) { return queue_meeting_mail(tx, MeetingMailKind::confirmed, meetings); });
  auto list = emails();
  // A series gives one email that lists both dates and attaches one calendar with two VEVENTs
  // under REQUEST.
  ASSERT_EQ(list.size(), 1u);
  const auto& e = list[0];
  EXPECT_EQ(e["subject"], "Undangan: Sprint");
  EXPECT_EQ(e["body"].get<std::string>(),
            "Halo,\n\nMeeting Zoom Anda sudah dijadwalkan.\n\nSprint\n"
            "\u2022 Rabu, 7 Januari 2026, 09:00\u201310:00 WIB\n"
            "\u2022 Rabu, 14 Januari 2026, 09:00\u201310:00 WIB\n"
            "Akun Zoom: Host h2\nPIC: Budi\n\n" +
                ics_description(meetings[0]) + "\n" + std::string(kFooterKantor));
  EXPECT_EQ(e["ics_method"], "REQUEST");
  std::string ics = e["ics"].get<std::string>();
  EXPECT_NE(ics.find("METHOD:REQUEST\r\n"), std::string::npos);
  std::size_t events = 0;
  for (auto p = ics.find("BEGIN:VEVENT"); p != std::string::npos;
       p = ics.find("BEGIN:VEVENT", p + 1))
    ++events;
  EXPECT_EQ(events, 2u);
  EXPECT_NE(ics.find("SEQUENCE:2\r\n"), std::string::npos);
}

TEST_F(MeetingMail, CancellationHasNoJoinDetailsAndAMissingHostHasNoName) {
  enable_smtp();
  auto m = meeting_of("m1", next_monday_nine(), "ani@kantor.id");
  // A host id with no matching host leaves the account line empty after its label.
  m.input.host_id = "gone";
  m.status = MeetingStatus::cancelled;
  // The cancellation body has no join details, and its calendar carries method CANCEL,
  // STATUS:CANCELLED and the revision plus one.
  in_tx([&](WriteTx& tx) { return queue_meeting_mail(tx, MeetingMailKind::cancelled, {m}); });
  auto e = emails().at(0);
  EXPECT_EQ(e["subject"], "Dibatalkan: Sprint");
  EXPECT_EQ(e["body"].get<std::string>(),
            "Halo,\n\nMeeting berikut dibatalkan.\n\nSprint\n"
            "\u2022 Rabu, 7 Januari 2026, 09:00\u201310:00 WIB\nAkun Zoom: \nPIC: Budi\n" +
                std::string(kFooterKantor));
  EXPECT_EQ(e["ics_method"], "CANCEL");
  std::string ics = e["ics"].get<std::string>();
  EXPECT_NE(ics.find("STATUS:CANCELLED\r\n"), std::string::npos);
  EXPECT_NE(ics.find("SEQUENCE:3\r\n"), std::string::npos);
}

TEST_F(MeetingMail, UpdatedAndMovedTextsAndNoRecipientsMeansNoMail) {
  enable_smtp();
  auto m = meeting_of("m1", next_monday_nine(), "ani@kantor.id");
  in_tx([&](WriteTx& tx) { return queue_meeting_mail(tx, MeetingMailKind::updated, {m}); });
  in_tx([&](WriteTx& tx) { return queue_meeting_mail(tx, MeetingMailKind::moved, {m}); });
  m.input.contact = "081234";
  // A phone-only contact leaves no recipients, so this call queues nothing and only two emails
  // exist.
  in_tx([&](WriteTx& tx) { return queue_meeting_mail(tx, MeetingMailKind::moved, {m}); });
  std::vector<std::string> subjects, openings;
  for (const auto& e : emails()) {
    subjects.push_back(e["subject"]);
    auto body = e["body"].get<std::string>();
    // Offset 7 skips "Halo,\n\n", so this takes the first sentence of the body.
    openings.push_back(body.substr(7, body.find('\n', 7) - 7));
    // The meeting has no join fields, so every body shows the practice-mode line.
    EXPECT_NE(body.find("\nGabung Zoom: Mode latihan \u2014 tidak ada link Zoom asli\n"),
              std::string::npos);
  }
  // Sorted because the order of the stored emails is not checked.
  std::sort(subjects.begin(), subjects.end());
  std::sort(openings.begin(), openings.end());
  EXPECT_EQ(subjects, (std::vector<std::string>{"Jadwal diubah: Sprint", "Link baru: Sprint"}));
  EXPECT_EQ(openings,
            (std::vector<std::string>{
                "Jadwal meeting berubah. Link peserta tetap sama.",
                "Meeting dipindahkan ke akun Zoom lain. Gunakan link baru di bawah; link lama "
                "tidak berlaku."}));
}

}  // namespace
}  // namespace tavro::test
