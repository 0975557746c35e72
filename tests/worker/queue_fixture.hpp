/*
 * Builds on ZoomFixture a test world for the worker: a test database connected with the fixture's
 * clock, one enabled host named Akun A, stored mail settings and a policy. Helpers write meetings,
 * reservations and operations inside a caller's write transaction and read the stored results
 * back. Setup steps throw std::runtime_error with the store's message, so a broken precondition
 * ends the test at the step that failed instead of showing up as a later mismatch. Writers that
 * take a WriteTx leave committing to the caller; book and the constructor commit their own.
 */
#pragma once

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "http/http_client.hpp"
#include "meetings/meeting_store.hpp"
#include "meetings/operations.hpp"
#include "org/policy.hpp"
#include "records/email.hpp"
#include "records/settings.hpp"
#include "state/app_state.hpp"
#include "store/items.hpp"
#include "store/pool.hpp"
#include "store/reservations.hpp"
#include "store/write_tx.hpp"
#include "support/fake_zoom.hpp"
#include "support/mail_settings.hpp"
#include "support/test_db.hpp"
#include "support/word_text.hpp"
#include "zoom/zoom_client.hpp"
#include "zoom/zoom_fixture.hpp"

namespace tavro::test {

// A database, a fake Zoom with user u1, one host on it, mail switched on, and a clock the test
// sets: what the queue job needs to carry a booking to Zoom.
struct QueueFixture : ZoomFixture {
  test::TestDb db;

  // The pool is connected with state.clock so store timestamps follow the clock the test moves. u1
  // is the only Zoom user added, and the host is saved with health unknown, so it counts as
  // unsynced until a test or a sync pass changes it.
  explicit QueueFixture(AppMode mode = AppMode::live) {
    state.pool = db.connect(state.clock);
    state.mode = mode;
    zoom.add_user({{"id", "u1"}});

    auto tx = write();
    Host h = host();
    h.name = "Akun A";
    h.enabled = true;
    h.health = HostHealth::unknown;
    expect(put_item(tx, "host", h.id, h));
    expect(test::store_mail_settings(tx));
    expect(put_policy(tx, Policy{0, 0, 90}));
    expect(tx.commit());
  }

  static void expect(const Result<void>& r) {
    if (!r) throw std::runtime_error(r.error().message);
  }

  WriteTx write() {
    auto tx = begin_write(*state.pool);
    if (!tx) throw std::runtime_error(tx.error().message);
    return std::move(*tx);
  }

  // Returns a one-hour meeting input on host-1 at start; for example, start 1'800'100'000 ends at
  // 1'800'103'600. Tests override single fields from it.
  static MeetingInput input(std::string topic, std::int64_t start) {
    MeetingInput in;
    in.topic = std::move(topic);
    in.contact = "tamu@example.com";
    in.pic = "Budi";
    in.agenda = "Bahas anggaran";
    in.host_id = "host-1";
    in.start_at = start;
    in.end_at = start + 3600;
    in.participants = 5;
    in.start_method = StartMethod::it;
    in.waiting_room = true;
    return in;
  }

  // A meeting as the booking core stores it, with its reservation under the operation's id.
  Meeting put_meeting_with_hold(WriteTx& tx, std::string id, std::string status,
                                std::string_view hold_id, std::int64_t start = 1'800'100'000) {
    Meeting m;
    m.id = std::move(id);
    m.input = input("Rapat " + m.id, start);
    m.status = Word<MeetingStatus>(status);
    m.execution = MeetingExecution::scheduled;
    m.source = MeetingSource::app;
    m.created_at = *now;
    m.updated_at = *now;
    expect(put_meeting(tx, m));
    expect(insert_reservation(tx, hold_id, m.id,
                              ReservationInput{m.input.host_id, m.input.start_at, m.input.end_at}));
    return m;
  }

  // The operation is built as a sync and then given the action word from the text, so whatever
  // action the test names is stored as written. The returned copy matches what was put, so a
  // caller can change its status and put it again.
  Operation queue(WriteTx& tx, std::string id, std::string action, nlohmann::json payload) {
    auto op =
        new_operation(std::move(id), OperationAction::sync, payload.get<OperationPayload>(), *now);
    op.action = Word<OperationAction>(action);
    expect(put_operation(tx, op));
    return op;
  }

  // A booking of one new meeting: the meeting `pending`, its hold and its create operation.
  Operation book(std::string meeting_id, std::string op_id) {
    auto tx = write();
    auto m = put_meeting_with_hold(tx, meeting_id, "pending", op_id);
    auto op = queue(tx, op_id, "create",
                    {{"meeting_id", m.id},
                     {"meeting_ids", {m.id}},
                     {"series_id", nullptr},
                     {"data", meeting_input_to_value(m.input)},
                     {"recurrence", nullptr},
                     {"reservation_id", op_id}});
    expect(tx.commit());
    return op;
  }

  Meeting meeting(std::string_view id) {
    auto m = get_meeting(*state.pool, id);
    if (!m) throw std::runtime_error(m.error().message);
    return *m;
  }
  Operation operation(std::string_view id) {
    auto op = get_item<Operation>(*state.pool, "operation", id);
    if (!op) throw std::runtime_error(op.error().message);
    return *op;
  }
  std::vector<Operation> operations() {
    return list_items<Operation>(*state.pool, "operation").value();
  }
  std::vector<Email> emails() { return list_items<Email>(*state.pool, "email").value(); }
  std::vector<nlohmann::json> audits() { return list_json_items(*state.pool, "audit").value(); }
  // Lists the reservation ids of one meeting in id order, reading through a write transaction that
  // is not committed.
  std::vector<std::string> holds(std::string_view meeting_id) {
    auto tx = write();
    auto rows = tx.run("SELECT id FROM reservations WHERE meeting_id=$1 ORDER BY id", {meeting_id});
    std::vector<std::string> out;
    for (const auto& row : rows.value().rows) out.push_back(row.text(0).value());
    return out;
  }
  // True when any audit entry has this action, whatever its detail.
  bool audited(std::string_view action) {
    for (const auto& a : audits()) {
      if (a.value("action", "") == action) return true;
    }
    return false;
  }
};

}  // namespace tavro::test
