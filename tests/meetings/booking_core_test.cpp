/*
 * Drives submit_booking, prepare_booking, record_booking and move_meeting against a database set
 * up by BookingFixture. Each test checks the rows a call leaves behind: meetings, reservations,
 * operations, idempotency keys, audit entries and requests. Refusals are expected before any write
 * transaction, so the lock counter stays put and nothing is stored. The tests also pin the order
 * in which checks refuse and how a repeat under the same key replays the first answer. Changes and
 * moves are checked again inside the transaction against data committed in the meantime.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "meetings/booking_core.hpp"
#include "meetings/booking_fixture.hpp"
#include "meetings/meeting_actions.hpp"
#include "meetings/operations.hpp"
#include "org/policy.hpp"
#include "records/json.hpp"
#include "records/operation.hpp"
#include "records/request.hpp"
#include "store/items.hpp"

namespace tavro::test {
namespace {

// Helpers shared by the tests; each booking goes through place() with one fixed actor text.
class BookingCore : public test::BookingFixture {
 protected:
  Result<nlohmann::json> book(const BookingSubmission& s) {
    return submit_booking(place(), s, "Ani (ani@example.id)");
  }
  std::string book_ok(const BookingSubmission& s) {
    auto r = book(s);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
    // Returns the meeting id, or an empty string after a failed expectation so the test can carry
    // on.
    return r ? (*r)["meeting_id"].get<std::string>() : std::string();
  }
  // Also asserts the lock counter did not move, so the refusal came before any write transaction.
  void expect_refusal(const BookingSubmission& s, int status, const std::string& message) {
    const auto before = lock_counter();
    auto r = book(s);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().status, status);
    EXPECT_EQ(r.error().message, message);
    EXPECT_EQ(lock_counter(), before);
  }
  Operation operation(const std::string& id) {
    return get_item<Operation>(pool(), "operation", id).value();
  }
  // Sorted so the comparison does not depend on the order in which audit rows are listed.
  std::vector<std::string> audit_actions() {
    std::vector<std::string> out;
    for (const auto& a : list_json_items(pool(), "audit").value()) {
      out.push_back(a["action"].get<std::string>() + "|" + a["detail"].get<std::string>());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(BookingCore, SingleBookingStoresOneOfEachRow) {
  auto answer = book(submission("h1", nine(), 3600, "Rapat"));
  ASSERT_TRUE(answer.has_value());
  const std::string op = (*answer)["operation_id"];
  const std::string id = (*answer)["meeting_id"];
  // Keys come out in sorted order, and series_id is null for a single booking.
  EXPECT_EQ(
      dump_json(*answer),
      fmt::format(
          R"({{"meeting_id":"{}","meeting_ids":["{}"],"operation_id":"{}","series_id":null}})", id,
          id, op));
  const Meeting m = meeting(id);
  EXPECT_EQ(m.status, MeetingStatus::pending);
  EXPECT_EQ(m.execution, MeetingExecution::scheduled);
  EXPECT_EQ(m.source, MeetingSource::app);
  EXPECT_EQ(m.revision, 1);
  EXPECT_EQ(m.input.start_at, nine());
  // The reservation row shares its id with the operation.
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM reservations WHERE id=$1 AND meeting_id=$2 AND host_id='h1'",
            {op, id}),
      1);
  // With the default policy the reservation is widened by 600 s on each side: a one-hour meeting
  // at nine() holds nine()-600 to nine()+4200.
  EXPECT_EQ(count("SELECT start_at FROM reservations"), nine() - 600);
  EXPECT_EQ(count("SELECT end_at FROM reservations"), nine() + 3600 + 600);
  const Operation o = operation(op);
  EXPECT_EQ(o.action, OperationAction::create);
  EXPECT_EQ(o.status, OperationStatus::queued);
  // Queued to run at once: next_at equals created_at.
  EXPECT_EQ(o.next_at, o.created_at);
  EXPECT_EQ(
      dump_json(o.payload),
      fmt::format(
          R"({{"data":{},"meeting_id":"{}","meeting_ids":["{}"],"recurrence":null,"reservation_id":"{}","series_id":null}})",
          dump_json(to_value(m.input)), id, id, op));
  // The stored key is key-Rapat, so submission() keys each request by its topic.
  EXPECT_EQ(count("SELECT COUNT(*) FROM idempotency WHERE key='key-Rapat'"), 1);
  EXPECT_EQ(audit_actions(), std::vector<std::string>{"Pemesanan dibuat|Rapat"});
}

// The answer's bytes, for a single booking and a series, and the same bytes again for a repeat
// under the same key (rebuilt from the stored operation).
TEST_F(BookingCore, AnswerBytesHoldAndARepeatAnswersTheSameBytes) {
  struct Case {
    const char* topic;
    std::optional<Recurrence> rule;
  };
  for (const Case& c : {Case{"Sekali", std::nullopt}, Case{"Dua minggu", weekly(2)}}) {
    SCOPED_TRACE(c.topic);
    // The series starts four hours later so its first date does not clash with the single booking
    // on h1.
    auto s = submission("h1", nine() + (c.rule ? 4 * 3600 : 0), 3600, c.topic);
    s.recurrence = c.rule;
    auto first = book(s);
    ASSERT_TRUE(first.has_value()) << first.error().message;
    const Operation op = operation((*first)["operation_id"]);
    // The expected ids are taken from the stored operation, not from the answer.
    const std::vector<std::string> ids = *op.payload.meeting_ids;
    ASSERT_EQ(ids.size(), c.rule ? 2u : 1u);
    std::string listed = "\"" + ids[0] + "\"";
    if (c.rule) listed += ",\"" + ids[1] + "\"";
    const std::string series =
        c.rule ? "\"" + op.payload.series_id.value().value() + "\"" : std::string("null");
    const std::string expected = fmt::format(
        R"({{"meeting_id":"{}","meeting_ids":[{}],"operation_id":"{}","series_id":{}}})", ids[0],
        listed, op.id, series);
    EXPECT_EQ(dump_json(*first), expected);
    // A repeat under the same key and data must give the same bytes.
    auto again = book(s);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(dump_json(*again), expected);
  }
}

TEST_F(BookingCore, SeriesStoresEveryDateUnderOneOperation) {
  auto s = submission("h1", nine(), 3600, "Mingguan");
  s.recurrence = weekly(4);
  auto answer = book(s);
  ASSERT_TRUE(answer.has_value());
  const std::string op = (*answer)["operation_id"];
  const auto ids = (*answer)["meeting_ids"];
  ASSERT_EQ(ids.size(), 4u);
  const std::string series = (*answer)["series_id"];
  for (std::size_t n = 0; n < 4; ++n) {
    const Meeting m = meeting(ids[n]);
    EXPECT_EQ(m.series_id, series);
    // Dates fall every 7 days (604800 s) after the first.
    EXPECT_EQ(m.input.start_at, nine() + static_cast<std::int64_t>(n) * 7 * 86400);
    // The first reservation reuses the operation id; later ones append :1, :2 and :3.
    const std::string rid = n == 0 ? op : op + ":" + std::to_string(n);
    EXPECT_EQ(count("SELECT COUNT(*) FROM reservations WHERE id=$1", {rid}), 1);
  }
  EXPECT_EQ(operation(op).action, OperationAction::create_series);
  EXPECT_EQ(nlohmann::json(operation(op).payload)["meeting_ids"], ids);
  EXPECT_EQ(audit_actions(),
            std::vector<std::string>{"Meeting berulang dibuat|Mingguan (4 tanggal)"});
}

TEST_F(BookingCore, RefusalsNameTheDateOfASeriesAndLeaveNothing) {
  // Blocks the third weekly date of the series below.
  book_ok(submission("h1", nine() + 14 * 86400, 3600, "Penghalang"));
  const auto before_meetings = count("SELECT COUNT(*) FROM items WHERE kind='meeting'");
  auto series = submission("h1", nine(), 3600, "Seri");
  series.recurrence = weekly(4);
  expect_refusal(series, 409,
                 "Rabu, 21 Januari 2026: Bentrok dengan jadwal atau jeda antarmeeting");
  // Starts the moment the blocker ends, yet the blocker's 600 s after-gap makes it clash.
  expect_refusal(submission("h1", nine() + 14 * 86400 + 3600, 1800, "Tunggal"), 409,
                 "Bentrok dengan jadwal atau jeda antarmeeting");
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='meeting'"), before_meetings);
  // Only the blocker's key is stored; refused requests leave no key behind, which is why the
  // refused series key books below.
  EXPECT_EQ(count("SELECT COUNT(*) FROM idempotency"), 1);
  // The refused key books normally once the data is corrected.
  series.input.host_id = "h2";
  EXPECT_TRUE(book(series).has_value());

  auto far = submission("h3", nine(), 3600, "Jauh");
  far.recurrence = weekly(14);  // the 14th week starts beyond 90 days
  // The fourteenth date lies 13 weeks, or 91 days, after the start, which is past the 90-day
  // horizon.
  expect_refusal(far, 400, "Sebagian jadwal berada di luar horizon pemesanan");
  expect_refusal(submission("nobody", nine(), 3600, "Tanpa host"), 404, "Data tidak ditemukan");
  auto short_key = submission("h1", nine(), 3600, "Kunci");
  // Keys must be 8 to 100 characters long: 7 and 101 are refused, while 100 and 8 pass.
  short_key.idempotency_key = "1234567";
  expect_refusal(short_key, 400, "Kunci pemesanan tidak valid");
  short_key.idempotency_key = std::string(101, 'k');
  expect_refusal(short_key, 400, "Kunci pemesanan tidak valid");
  short_key.idempotency_key = std::string(100, 'k');
  EXPECT_TRUE(book(short_key).has_value());
  short_key.idempotency_key = "12345678";
  // h1 at nine() is now taken by the 100-character booking, so this one goes to h4.
  short_key.input.host_id = "h4";
  EXPECT_TRUE(book(short_key).has_value());
}

TEST_F(BookingCore, RepeatedKeyAnswersTheFirstAnswerOrConflicts) {
  auto s = submission("h1", nine(), 3600, "Ulang");
  auto first = book(s);
  ASSERT_TRUE(first.has_value());
  const auto counter = lock_counter();
  confirm((*first)["meeting_id"]);
  ASSERT_TRUE(save_host([] {
                auto h = host("h1");
                h.enabled = false;
                return h;
              }())
                  .has_value());
  // The meeting is now confirmed and its host disabled, yet the repeat replays the first answer
  // instead of checking again.
  auto again = book(s);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(dump_json(*again), dump_json(*first));
  EXPECT_EQ(lock_counter(), counter + 3);  // confirm, save_host, the repeat
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='meeting'"), 1);
  // The replay wrote no meeting and no audit row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='audit'"), 1);

  auto other = s;
  // One letter of difference is enough for the stored key to refuse.
  other.input.topic = "Ulanh";
  expect_refusal(other, 409, "Kunci pemesanan sudah digunakan untuk data berbeda");
  auto change = s;
  // The same data sent as a change of the booked meeting also counts as different.
  change.existing = (*first)["meeting_id"];
  change.revision = 1;
  expect_refusal(change, 409, "Kunci pemesanan sudah digunakan untuk data berbeda");
  auto upper = s;
  // Keys are compared with letter case, so this is a new key; h2 avoids h1's slot.
  upper.idempotency_key = "KEY-Ulang";
  upper.input.host_id = "h2";
  EXPECT_TRUE(book(upper).has_value());
}

TEST_F(BookingCore, ChangeOfAConfirmedMeeting) {
  const std::string id = book_ok(submission("h1", nine(), 3600, "Awal"));
  auto change = submission("h1", nine() + 1800, 3600, "Diubah");
  change.existing = id;
  change.idempotency_key = "change-1";
  // A meeting that is still pending cannot be changed.
  expect_refusal(change, 409, "Meeting sedang diproses, dibatalkan, atau berlangsung");
  confirm(id);
  // Without revision 1, which the confirmed meeting holds, the change is refused as stale; 2 is
  // refused too.
  expect_refusal(change, 409, "Meeting berubah. Muat ulang sebelum mengedit");
  change.revision = 2;
  expect_refusal(change, 409, "Meeting berubah. Muat ulang sebelum mengedit");
  change.revision = 1;
  change.input.host_id = "h2";
  // A change may not switch the host; that goes through move_meeting.
  expect_refusal(change, 400, "Gunakan Pindahkan ke akun lain untuk mengganti akun Zoom");
  change.input.host_id = "h1";
  // Its own old slot does not block the change.
  auto answer = book(change);
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ((*answer)["meeting_ids"], nlohmann::json::array({id}));
  const Meeting m = meeting(id);
  // The stored meeting keeps its old input and revision; the new data waits in the operation
  // payload.
  EXPECT_EQ(m.status, MeetingStatus::updating);
  EXPECT_EQ(m.input.topic, "Awal");
  EXPECT_EQ(m.revision, 1);
  const Operation op = operation((*answer)["operation_id"]);
  EXPECT_EQ(op.action, OperationAction::update);
  EXPECT_EQ(nlohmann::json(op.payload)["data"]["topic"], "Diubah");
  // The old reservation stays alongside the new one while the update is queued.
  EXPECT_EQ(count("SELECT COUNT(*) FROM reservations WHERE meeting_id=$1", {id}), 2);
  change.idempotency_key = "change-2";
  // A fresh key does not help once the meeting is updating.
  expect_refusal(change, 409, "Meeting sedang diproses, dibatalkan, atau berlangsung");
}

// A change that carries a repeat rule is checked on every date of it and gets a series id,
// while only the one meeting changes.
TEST_F(BookingCore, ChangeWithARepeatRuleChecksEveryDate) {
  const std::string id = book_ok(submission("h1", nine(), 3600, "Ubah Seri"));
  confirm(id);
  // Blocks the third weekly date, so weekly(3) clashes and weekly(2) does not.
  book_ok(submission("h1", nine() + 14 * 86400, 3600, "Penghalang"));
  auto change = submission("h1", nine(), 3600, "Ubah Seri");
  change.existing = id;
  change.revision = 1;
  change.idempotency_key = "change-series";
  change.recurrence = weekly(3);
  expect_refusal(change, 409,
                 "Rabu, 21 Januari 2026: Bentrok dengan jadwal atau jeda antarmeeting");
  change.recurrence = weekly(2);
  auto answer = book(change);
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  // Only the edited meeting is named, although the answer carries a series id.
  EXPECT_EQ((*answer)["meeting_ids"], nlohmann::json::array({id}));
  ASSERT_TRUE((*answer)["series_id"].is_string());
  const Operation op = operation((*answer)["operation_id"]);
  EXPECT_EQ(op.action, OperationAction::update);
  EXPECT_EQ(nlohmann::json(op.payload)["series_id"], (*answer)["series_id"]);
  EXPECT_EQ(nlohmann::json(op.payload)["recurrence"]["count"], 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM reservations WHERE meeting_id=$1", {id}), 2);
  EXPECT_EQ(meeting(id).status, MeetingStatus::updating);
}

TEST_F(BookingCore, MoveRefusesInTheOrderOfItsChecks) {
  // Books on h1 at nine(), confirms, edits the stored meeting, then clears all reservations so the
  // next case can book the same slot.
  const auto booked = [&](const std::string& topic, const std::function<void(Meeting&)>& edit) {
    const std::string id = book_ok(submission("h1", nine(), 3600, topic));
    confirm(id);
    auto tx = begin_write(pool());
    auto m = get_meeting_tx(*tx, id).value();
    edit(m);
    EXPECT_TRUE(put_meeting(*tx, m).has_value());
    EXPECT_TRUE(tx->commit().has_value());
    // Frees the slot for the next case.
    EXPECT_TRUE(pool().run("DELETE FROM reservations").has_value());
    return id;
  };
  const std::string only_confirmed =
      "Hanya meeting terjadwal buatan Tavro Meeting yang dapat dipindahkan";
  struct Case {
    std::string id;
    std::string target;
    int status;
    std::string message;
  };
  // Each edit breaks one condition, and the expected text shows which check refuses it.
  const Case cases[] = {
      {"tidak-ada", "h2", 404, "Data tidak ditemukan"},
      {booked("Live", [](Meeting& m) { m.execution = MeetingExecution::live; }), "h2", 409,
       only_confirmed},
      {booked("Impor", [](Meeting& m) { m.source = MeetingSource::external; }), "h2", 409,
       only_confirmed},
      {booked("Ubah", [](Meeting& m) { m.status = MeetingStatus::updating; }), "h2", 409,
       only_confirmed},
      {booked("Seri",
              [](Meeting& m) {
                // The host is set to h3 so the same-host check cannot refuse before the series
                // check.
                m.series_id = "s1";
                m.input.host_id = "h3";
              }),
       "h2", 409,
       "Meeting berulang belum dapat dipindahkan; batalkan seri lalu buat ulang di akun lain"},
      {booked("Sudah", [](Meeting& m) { m.moved_to = "lain"; }), "h2", 409,
       "Meeting ini sudah dipindahkan"},
      // The same host is refused before the core would find that it does not exist.
      {booked("Sama", [](Meeting& m) { m.input.host_id = "hilang"; }), "hilang", 400,
       "Pilih akun Zoom yang berbeda"},
      // Letter case makes another host, which the core does not find.
      {booked("Huruf", [](Meeting&) {}), "H1", 404, "Data tidak ditemukan"},
  };
  const auto meetings = count("SELECT COUNT(*) FROM items WHERE kind='meeting'");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // The key is built from the meeting id so cases do not share one.
    auto r = move_meeting(place(), c.id, c.target, "move-" + c.id, "Ani");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().status, c.status);
    EXPECT_EQ(r.error().message, c.message);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='meeting'"), meetings);
}

// The move is checked on a read before the write transaction; a cancel (or another change)
// that commits in between must still stop it, with the same texts.
TEST_F(BookingCore, MoveIsCheckedAgainInsideTheWriteTransaction) {
  struct Case {
    std::string topic;
    std::function<void(Meeting&)> meanwhile;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"Batal", [](Meeting& m) { m.status = MeetingStatus::cancelled; }, 409,
       "Hanya meeting terjadwal buatan Tavro Meeting yang dapat dipindahkan"},
      {"Mulai", [](Meeting& m) { m.execution = MeetingExecution::live; }, 409,
       "Hanya meeting terjadwal buatan Tavro Meeting yang dapat dipindahkan"},
      {"Pindah", [](Meeting& m) { m.moved_to = "lain"; }, 409, "Meeting ini sudah dipindahkan"},
      {"Geser", [](Meeting& m) { m.input.host_id = "h2"; }, 400, "Pilih akun Zoom yang berbeda"},
  };
  // Each case books a day later so it does not clash with earlier cases.
  std::int64_t day = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.topic);
    const std::string id = book_ok(submission("h1", nine() + day, 3600, c.topic));
    day += 86400;
    confirm(id);
    BookingSubmission move;
    move.input = meeting(id).input;
    move.input.host_id = "h2";
    move.idempotency_key = "move-" + c.topic;
    // replaces marks the submission as a move of id to h2.
    move.replaces = id;
    // Checks run here on a read, before the concurrent edit below.
    auto prepared = prepare_booking(pool(), move);
    ASSERT_TRUE(prepared.has_value());
    {
      auto tx = begin_write(pool());
      auto m = get_meeting_tx(*tx, id).value();
      c.meanwhile(m);
      ASSERT_TRUE(put_meeting(*tx, m).has_value());
      ASSERT_TRUE(tx->commit().has_value());
    }
    const auto meetings = count("SELECT COUNT(*) FROM items WHERE kind='meeting'");
    // The write transaction must read the edited meeting again and refuse with the same text that
    // move_meeting gives.
    auto r = record_booking(place(), *prepared, "Ani");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().status, c.status);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='meeting'"), meetings);
  }
}

// Every date of a series is held apart from the dates before it by both gaps, as from a stored
// meeting: two 24-hour dates a day apart would share 08:50-09:10.
TEST_F(BookingCore, DatesOfOneSeriesAreCheckedAgainstEachOther) {
  // A 24-hour meeting repeated daily, twice.
  BookingSubmission s = submission("h1", nine(), 86400, "Maraton");
  Recurrence daily;
  daily.kind = RecurrenceKind::daily;
  daily.interval = 1;
  daily.count = 2;
  s.recurrence = daily;
  const auto before = lock_counter();
  auto r = book(s);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().status, 409);
  EXPECT_TRUE(r.error().message.ends_with(": Bentrok dengan jadwal atau jeda antarmeeting"))
      << r.error().message;
  // The date of the refused (second) date stands before the text.
  EXPECT_GT(r.error().message.size(),
            std::string_view(": Bentrok dengan jadwal atau jeda antarmeeting").size());
  EXPECT_EQ(lock_counter(), before);
  // No reservation is written for the first date either; the whole series is refused.
  EXPECT_EQ(count("SELECT COUNT(*) FROM reservations"), 0);

  // Dates that keep the gaps between them are booked together.
  s.input.end_at = s.input.start_at + 86400 - 20 * 60;
  // With the end at start+86400-1200, the first reservation ends at start+86400-600, exactly where
  // the second begins, so they touch without overlapping.
  s.idempotency_key = "key-maraton-2";
  ASSERT_TRUE(book(s).has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM reservations"), 2);
  expect_no_overlapping_reservations();
}

TEST_F(BookingCore, PracticeModeMarksMeetingsDemo) {
  // The second field of BookingPlace turns on practice mode.
  auto r =
      submit_booking(BookingPlace{pool(), true}, submission("h1", nine(), 3600, "Latihan"), "x");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(meeting(r->meeting_id.value()).source, MeetingSource::demo);
}

TEST_F(BookingCore, GapsAreThoseInForceWhenTheTransactionRuns) {
  // Prepared under the default 10-minute gaps.
  auto prepared = prepare_booking(pool(), submission("h1", nine(), 3600, "Jeda"));
  ASSERT_TRUE(prepared.has_value());
  Policy wider;
  wider.before_minutes = 30;
  wider.after_minutes = 20;
  wider.horizon_days = 90;
  // Wider gaps are committed between prepare and record.
  ASSERT_TRUE(update_policy(pool(), wider, "Admin").has_value());
  ASSERT_TRUE(record_booking(place(), *prepared, "x").has_value());
  // The reservation spans nine()-1800 to nine()+4800, so the policy read inside the transaction
  // wins.
  EXPECT_EQ(count("SELECT start_at FROM reservations"), nine() - 30 * 60);
  EXPECT_EQ(count("SELECT end_at FROM reservations"), nine() + 3600 + 20 * 60);
}

TEST_F(BookingCore, MoveBooksACopyAndRefusesASecondMoveWhileTheFirstIsPending) {
  const std::string id = book_ok(submission("h1", nine(), 3600, "Pindah"));
  auto move = [&](const std::string& host, const std::string& key) {
    return move_meeting(place(), id, host, key, "Ani (ani@example.id)");
  };
  // A pending meeting cannot be moved yet.
  auto pending = move("h2", "move-key-1");
  ASSERT_FALSE(pending.has_value());
  EXPECT_EQ(pending.error().message,
            "Hanya meeting terjadwal buatan Tavro Meeting yang dapat dipindahkan");
  confirm(id);
  // Moving to its own host is refused, and the key it used still works for the move below.
  EXPECT_EQ(move("h1", "move-key-1").error().message, "Pilih akun Zoom yang berbeda");
  auto first = move("h2", "move-key-1");
  ASSERT_TRUE(first.has_value()) << first.error().message;
  // The move books a new meeting that points back at the original through replaces.
  const Meeting copy = meeting(first->meeting_id.value());
  EXPECT_EQ(copy.replaces, id);
  EXPECT_EQ(copy.input.host_id, "h2");
  EXPECT_EQ(copy.input.topic, "Pindah");
  EXPECT_EQ(operation(first->operation_id).action, OperationAction::create);
  // The same request again gets the first answer.
  auto replay = move("h2", "move-key-1");
  ASSERT_TRUE(replay.has_value());
  EXPECT_EQ(dump_json(*replay), dump_json(*first));
  // A second move to a third host while the first copy is pending is refused.
  auto second = move("h3", "move-key-2");
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().status, 409);
  EXPECT_EQ(second.error().message, "Meeting ini sudah dipindahkan");
  // Only the original and its one copy exist; the refused move and the replay added none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='meeting'"), 2);
  auto actions = audit_actions();
  // The first call alone wrote the move's audit entry.
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "Pemindahan akun dijadwalkan|Pindah"), 1);
}

TEST_F(BookingCore, ApprovalMarksTheRequest) {
  // A submitted request stored directly, to be approved by the booking below.
  RequestRecord req;
  req.id = "req-1";
  req.data = input("h1", nine(), 3600, "Permintaan");
  req.status = RequestStatus::submitted;
  {
    auto tx = begin_write(pool());
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(put_item(*tx, "request", req.id, req).has_value());
    ASSERT_TRUE(tx->commit().has_value());
  }
  auto s = submission("h1", nine(), 3600, "Permintaan");
  // Naming the request makes the booking approve it.
  s.request = "req-1";
  const std::string id = book_ok(s);
  auto stored = get_item<RequestRecord>(pool(), "request", "req-1").value();
  EXPECT_EQ(stored.status, RequestStatus::approved);
  EXPECT_EQ(stored.meeting_id, id);
  s.idempotency_key = "approve-again";
  s.input.host_id = "h2";
  // With h2 there is no clash, so the request's processed status refuses it.
  expect_refusal(s, 409, "Permintaan sudah diproses");
  s.input.host_id = "h1";
  // Back on h1 the clash is reported first, so the slot check runs before the request status
  // check.
  expect_refusal(s, 409, "Bentrok dengan jadwal atau jeda antarmeeting");
}

}  // namespace
}  // namespace tavro::test
