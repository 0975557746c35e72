// The staff document built from the parts of the last one, after every kind of write the program
// makes, against the document read whole from the store: byte for byte the same.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "accounts/token_routes.hpp"
#include "bootstrap/bootstrap.hpp"
#include "bootstrap/bootstrap_cache.hpp"
#include "hosts/host_routes.hpp"
#include "meetings/meeting_routes.hpp"
#include "meetings/operations.hpp"
#include "meetings/series_routes.hpp"
#include "org/org_routes.hpp"
#include "org/policy_routes.hpp"
#include "org/settings_routes.hpp"
#include "portal/portal_requests.hpp"
#include "records/attendance.hpp"
#include "records/connection.hpp"
#include "records/json.hpp"
#include "records/operation.hpp"
#include "records/portal.hpp"
#include "requests/request_routes.hpp"
#include "store/audit.hpp"
#include "store/items.hpp"
#include "support/damaged_item.hpp"
#include "support/route_fixture.hpp"
#include "worker/operation_queue.hpp"
#include "worker/operation_routes.hpp"

namespace tavro::test {
namespace {

// A fixture gives a demo-mode state a connection pool whose clock reads the shared `now_` and
// whose item changes are reported in-process, registers every write route, and keeps one
// `BootstrapCache` across each test so every poll can reuse the answer before it. The first test
// walks an ordered list of steps, each a write made through a route, the queue worker, a direct
// call or a raw transaction. After each step it compares the cache's answer with
// `build_bootstrap_document` rendered by `bootstrap_answer_pieces`, and checks how many whole
// rebuilds that poll cost. Later steps use ids captured by earlier ones, so the order of the steps
// matters. The second test runs writer threads and polling threads at once, checks only that every
// answer parses, and compares one final poll with a whole read.
const CurrentUser kAdmin{"u1", "admin@kantor.id", "Admin", Role::admin};

// A practice office, whose operations the worker carries out without Zoom, with every route that
// writes what the document shows.
class IncrementalDocument : public RouteFixture {
 protected:
  IncrementalDocument() {
    // As the serving program has it: the program alone tells its own writes to the document.
    auto clock_now = now_;
    // The lambda captures a copy of the `now_` handle, not `this`, and loads it on every call, so
    // a later change to the value it points at moves the pool's clock too.
    pool_ = db_.connect(Clock([clock_now] { return clock_now->load(); }),
                        ItemChangeTracking::told_in_process);
    state_.pool = pool_;
    state_.mode = AppMode::demo;
    // Every registration call receives `state_`, so the pool and mode are set on it before any of
    // them.
    register_meeting_routes(router_, state_);
    register_series_routes(router_, state_);
    register_request_routes(router_, state_);
    register_host_routes(router_, state_);
    register_policy_routes(router_, state_);
    register_org_routes(router_, state_);
    register_settings_routes(router_, state_);
    register_token_routes(router_, state_);
    register_operation_routes(router_, state_);
    router_.check_guards();
  }

  // The cache's answer, and the document read whole for the same user at the same moment; a
  // whole read of the cache counted in `whole_reads`.
  void expect_as_whole(int whole_reads) {
    // The counter is read before answering so the difference counts only rebuilds caused by this
    // poll; e.g. a step with `whole` 1 expects the counter to go from n to n+1, and one with 0
    // expects no change.
    const auto reads = cache_.whole_builds();
    auto answer = cache_.answer(state_, kAdmin);
    ASSERT_TRUE(answer) << answer.error().message;
    auto whole = build_bootstrap_document(state_);
    ASSERT_TRUE(whole) << whole.error().message;
    // The whole document is rendered for the same user and time by the same piece function whose
    // output the cache's answer is joined from, so any difference lies in how the cache assembled
    // its pieces.
    const std::string expected = join_pieces(bootstrap_answer_pieces(*whole, kAdmin, now()));
    const std::string got = join_pieces(*answer);
    // Comparing lengths first gives a short message when they differ; the byte comparison after it
    // reports the context of the first differing byte.
    ASSERT_EQ(got.size(), expected.size());
    ASSERT_TRUE(got == expected) << first_difference(got, expected);
    EXPECT_EQ(cache_.whole_builds() - reads, static_cast<std::uint64_t>(whole_reads));
  }

  // Finds the first index where the texts differ, or the shorter length if one is a prefix of the
  // other, and shows up to 400 characters of each from 200 before it; e.g. a difference at 1000
  // shows 800 to 1199, and one at 50 shows from 0.
  static std::string first_difference(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    const std::size_t from = i < 200 ? 0 : i - 200;
    return fmt::format("at {}:\n  built from parts: {}\n  read whole:       {}", i,
                       a.substr(from, 400), b.substr(from, 400));
  }

  nlohmann::json ok(const std::string& method, const std::string& target,
                    const std::string& body = "") {
    // A status of 200 or 201 counts as success; anything else records a non-fatal failure so the
    // step goes on, and both a failed call and an empty body yield a null JSON value.
    auto r = call(method, target, body);
    const bool done = r.status == 200 || r.status == 201;
    EXPECT_TRUE(done) << method << " " << target << ": " << r.status << " " << r.body;
    return done && !body_text(r).empty() ? body_of(r) : nlohmann::json();
  }

  std::string booking_body(const std::string& key, std::int64_t start, const std::string& host,
                           const std::string& extra = "") {
    // Builds a one-hour booking and gives it a key derived from `key`, so each booking is its own
    // idempotent request; `extra` is merged over the top-level fields, adding or replacing fields
    // such as `revision` or `recurrence`.
    auto value = to_value(input(host, start, 3600, "Rapat " + key));
    value["idempotency_key"] = "kunci-" + key + "-0001";
    if (!extra.empty()) value.update(nlohmann::json::parse(extra));
    return value.dump();
  }

  // Runs the worker's queue job until nothing is left to do.
  void work_queue() {
    // Runs a fixed twenty passes rather than checking the queue is empty, and every pass must
    // succeed.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(process_operation_queue(state_));
  }

  void write(const std::function<void(WriteTx&)>& work) {
    // A fatal assertion inside `work` returns only from that lambda, so the commit below still
    // runs.
    auto tx = begin_write(pool());
    ASSERT_TRUE(tx.has_value());
    work(*tx);
    ASSERT_TRUE(tx->commit());
  }

  static Operation operation(const std::string& id, std::int64_t created_at,
                             OperationStatus status) {
    // The create action, the given status, both timestamps set to `created_at`, and a payload
    // converted from JSON null.
    Operation op;
    op.id = id;
    op.action = OperationAction::create;
    op.status = status;
    op.payload = nlohmann::json(nullptr).get<OperationPayload>();
    op.created_at = created_at;
    op.updated_at = created_at;
    return op;
  }

  // One cache for the fixture's lifetime, so each answer can be built from the parts of the one
  // before.
  BootstrapCache cache_;
};

// Each step writes as the program does, then the next poll builds from the last document's parts
// (or reads whole where the step's `whole` says so) and gives what a whole read gives.
TEST_F(IncrementalDocument, EqualsAWholeReadAfterEveryKindOfWrite) {
  std::string meeting_a;
  std::string meeting_b;
  std::string series_id;
  std::string host_id;
  std::string request_id;
  // `whole` is the number of whole rebuilds the poll after the step must cost; the default 0 means
  // the answer must come from changed parts only.
  struct Step {
    const char* name;
    std::function<void()> run;
    int whole = 0;
  };
  // Bookings are placed relative to this start: the series three hours later (nine + 10800) and
  // the change ten minutes later (nine + 600).
  const std::int64_t nine = next_monday_nine();
  const Step steps[] = {
      {"first poll", [] {}, 1},
      {"booking",
       [&] {
         // The id is kept for the change, info, move and attendance steps below.
         meeting_a = ok("POST", "/api/meetings", booking_body("a", nine, "h1"))["meeting_id"];
       }},
      {"worker completes the booking", [&] { work_queue(); }},
      {"series",
       [&] {
         // The series id from this answer is what the series cancel step deletes.
         series_id = ok("POST", "/api/meetings",
                        booking_body("s", nine + 3 * 3600, "h2",
                                     R"({"recurrence":{"kind":"daily","count":3}})"))["series_id"];
       }},
      {"worker completes the series", [&] { work_queue(); }},
      {"change",
       [&] {
         // The meeting's current revision is read from the store and sent with the change, so the
         // PATCH is made against its latest state.
         const auto revision = get_item<Meeting>(pool(), "meeting", meeting_a).value().revision;
         ok("PATCH", "/api/meetings/" + meeting_a,
            booking_body("c", nine + 600, "h1", fmt::format(R"({{"revision":{}}})", revision)));
       }},
      {"worker completes the change", [&] { work_queue(); }},
      {"booking texts completed",
       [&] {
         ok("PATCH", "/api/meetings/" + meeting_a + "/info",
            R"({"division":"HR","requester":"Ani","contact":"","pic":"Budi","participants":3})");
       }},
      {"move",
       [&] {
         // The move answers with a new meeting id, which the cancel and meeting-deleted steps use.
         meeting_b = ok("POST", "/api/meetings/" + meeting_a + "/move",
                        R"({"host_id":"h3","idempotency_key":"kunci-pindah-0001"})")["meeting_id"];
       }},
      {"worker completes the move", [&] { work_queue(); }},
      {"cancel", [&] { ok("DELETE", "/api/meetings/" + meeting_b); }},
      {"worker completes the cancellation", [&] { work_queue(); }},
      {"series cancel", [&] { ok("DELETE", "/api/series/" + series_id); }},
      {"worker completes the series cancellation", [&] { work_queue(); }},
      {"request submitted", [&] { request_id = submit(); }},
      {"request approved",
       [&] {
         ok("POST", "/api/requests/" + request_id + "/decision",
            R"({"approve":true,"host_id":"h4","idempotency_key":"kunci-setuju-0001"})");
         // The approval queues work, so the worker runs inside the same step and the poll after it
         // sees the result.
         work_queue();
       }},
      {"request rejected",
       [&] {
         const std::string id = submit();
         ok("POST", "/api/requests/" + id + "/decision", R"({"approve":false,"note":"penuh"})");
       }},
      {"portal request withdrawn",
       [&] {
         const CurrentUser sari{"u-sari", "sari@example.id", "Sari", Role::requester};
         PortalRequest body;
         body.topic = "Rapat vendor";
         body.division = "IT";
         body.pic = "Sari";
         body.start_at = nine + 86400;
         body.end_at = nine + 86400 + 3600;
         body.participants = 4;
         // The portal functions are called directly rather than through a route, as a requester
         // user.
         auto submitted = submit_portal_request(state_, body, sari, "Sari (sari@example.id)");
         ASSERT_TRUE(submitted) << submitted.error().message;
         ASSERT_TRUE(withdraw_portal_request(state_, (*submitted)["id"].get<std::string>(), sari,
                                             "Sari (sari@example.id)"));
       }},
      {"host added",
       [&] {
         host_id =
             ok("POST", "/api/hosts", R"({"name":"Zoom Latihan","email":"@","capacity":50})")["id"];
       }},
      {"host changed",
       [&] { ok("PATCH", "/api/hosts/h4", R"({"name":"Ruang Besar","capacity":300})"); }},
      {"host released", [&] { ok("DELETE", "/api/hosts/" + host_id); }},
      {"connection stored",
       [&] {
         ConnectionRecord c;
         c.id = "c-kantor";
         c.name = "Kantor";
         c.client_id = "klien-rahasia";
         c.source = ConnectionSource::ui;
         c.status = ConnectionStatus::connected;
         c.created_at = now();
         // Stored through the fixture's helper rather than through a route.
         store("connection", c.id, c);
       }},
      {"connection removed",
       [&] { write([](WriteTx& tx) { ASSERT_TRUE(delete_item(tx, "connection", "c-kantor")); }); }},
      {"policy",
       [&] {
         ok("PATCH", "/api/policy",
            R"({"before_minutes":10,"after_minutes":10,"horizon_days":60})");
       }},
      {"org",
       [&] {
         ok("PATCH", "/api/org",
            R"({"name":"Kantor Pusat","timezone":"WITA","work_start":"08:00","work_end":"17:00","work_days":[1,2,3]})");
       }},
      {"public base URL",
       [&] { ok("PATCH", "/api/settings", R"({"public_base_url":"https://rapat.kantor.id"})"); }},
      {"attendance fetched",
       [&] {
         Attendance a;
         a.meeting_id = meeting_a;
         a.status = AttendanceStatus::ready;
         a.unique = 3;
         a.total_minutes = 90;
         store("attendance", meeting_a, a);
       }},
      // A row written past the item calls, by a statement of the program's own that cannot tell
      // which items it changed: read whole.
      {"attendance row damaged", [&] { damage_item(pool(), "attendance", "m-rusak", "{"); }, 1},
      // A damaged body the program's own writer told: read again alone, and left out as a
      // whole read leaves it out, rather than failing the poll.
      {"attendance row damaged by a told write",
       [&] {
         write([](WriteTx& tx) {
           ASSERT_TRUE(put_item_text(tx, "attendance", "m-rusak", R"({"meeting_id":"m-rusak"})"));
         });
       }},
      {"damaged attendance row mended",
       [&] {
         Attendance a;
         a.meeting_id = "m-rusak";
         a.status = AttendanceStatus::pending;
         store("attendance", "m-rusak", a);
       }},
      {"sync queued", [&] { ok("POST", "/api/sync", "{}"); }},
      {"worker runs the sync", [&] { work_queue(); }},
      {"audit past the newest hundred",
       [&] {
         write([&](WriteTx& tx) {
           for (int i = 0; i < 130; ++i) {
             // All 130 entries go in one transaction, so more than a hundred audit entries arrive
             // in a single poll's changes.
             ASSERT_TRUE(insert_audit_entry(tx, "Uji", fmt::format("entri {}", i), "Ani"));
           }
         });
       }},
      {"audit entry of the same second",
       [&] {
         write([&](WriteTx& tx) { ASSERT_TRUE(insert_audit_entry(tx, "Uji", "lagi", "Ani")); });
       }},
      {"audit entry of an earlier second",
       [&] {
         // The clock goes back five seconds for one entry and is then restored, so the steps after
         // it keep the same time.
         set_now(now() - 5);
         write([&](WriteTx& tx) { ASSERT_TRUE(insert_audit_entry(tx, "Uji", "lama", "Ani")); });
         set_now(now() + 5);
       }},
      {"operations past the newest hundred",
       [&] {
         write([&](WriteTx& tx) {
           for (int i = 0; i < 150; ++i) {
             // `i / 3` gives three operations per second: op-000 to op-002 share now() - 1000,
             // while op-149 gets now() - 1000 + 49, so several operations tie in time.
             auto op = operation(fmt::format("op-{:03}", i), now() - 1000 + i / 3,
                                 OperationStatus::succeeded);
             ASSERT_TRUE(put_item(tx, "operation", op.id, op));
           }
         });
       }},
      {"operation in the list changes its state",
       [&] {
         write([&](WriteTx& tx) {
           // Same id and created_at as in the batch; only the status and the error text change.
           auto op = operation("op-140", now() - 1000 + 140 / 3, OperationStatus::failed);
           op.error = "gagal";
           ASSERT_TRUE(put_item(tx, "operation", op.id, op));
         });
       }},
      {"failed operation dismissed", [&] { ok("POST", "/api/operations/op-140/dismiss", "{}"); }},
      {"operation below the list comes into it",
       [&] {
         write([&](WriteTx& tx) {
           // op-001 had one of the oldest times, now() - 1000, and now gets now() + 50, later than
           // any other operation this step list writes by hand.
           ASSERT_TRUE(put_item(tx, "operation", "op-001",
                                operation("op-001", now() + 50, OperationStatus::succeeded)));
         });
       }},
      {"operation in the list leaves it",
       [&] { write([&](WriteTx& tx) { ASSERT_TRUE(delete_item(tx, "operation", "op-149")); }); }},
      {"operation in the list moves back in time",
       [&] {
         write([&](WriteTx& tx) {
           // A created_at of 1 puts op-148 earlier than any other operation written in this test.
           ASSERT_TRUE(put_item(tx, "operation", "op-148",
                                operation("op-148", 1, OperationStatus::succeeded)));
         });
       }},
      {"sync that ended removed",
       [&] {
         // Only operations whose action is sync are deleted, each in its own transaction.
         for (const auto& op : list_items<Operation>(pool(), "operation").value()) {
           if (op.action != OperationAction::sync) continue;
           write([&](WriteTx& tx) { ASSERT_TRUE(delete_item(tx, "operation", op.id)); });
         }
       }},
      {"API token created",
       [&] { ok("POST", "/api/tokens", R"({"name":"Integrasi","scopes":["write"]})"); }},
      {"mail settings", [&] { enable_mail(); }},
      {"meeting deleted",
       [&] { write([&](WriteTx& tx) { ASSERT_TRUE(delete_item(tx, "meeting", meeting_b)); }); }},
      {"request deleted",
       [&] { write([&](WriteTx& tx) { ASSERT_TRUE(remove_item(tx, "request", request_id)); }); }},
      {"raw statement on the items table",
       [&] {
         write([&](WriteTx& tx) {
           // A raw UPDATE through the transaction names no item it changed, and the step expects
           // one whole rebuild for it.
           ASSERT_TRUE(
               tx.run("UPDATE items SET body=replace(body,'Rapat','Temu') WHERE "
                      "kind='meeting'"));
         });
       },
       1},
      {"write of another program",
       [&] {
         // A second connection opened without the told-in-process option the fixture's pool uses;
         // the step still expects the poll to cost no whole rebuild.
         auto other = db_.connect();
         auto tx = begin_write(*other);
         ASSERT_TRUE(tx.has_value());
         Meeting m;
         m.id = "m-lain";
         m.input.host_id = "h2";
         ASSERT_TRUE(put_item(*tx, "meeting", m.id, m));
         ASSERT_TRUE(tx->commit());
       }},
      // A hand in the database's shell: no write transaction, no lock row, no word of the
      // program's, between two writes of the program's own.
      {"rows changed by hand between two writes of the program",
       [&] {
         write([&](WriteTx& tx) { ASSERT_TRUE(insert_audit_entry(tx, "Uji", "sebelum", "Ani")); });
         // The statements below run on a separate connection outside any write transaction,
         // between two audit writes made through the fixture's pool.
         auto other = db_.connect();
         ASSERT_TRUE(
             other->run("UPDATE items SET body=replace(body,'Temu','Sidang') WHERE "
                        "kind='meeting' AND id='" +
                        meeting_a + "'"));
         ASSERT_TRUE(other->run("DELETE FROM items WHERE kind='request'"));
         ASSERT_TRUE(other->run("DELETE FROM items WHERE kind='attendance' AND id='m-rusak'"));
         // Copies the attendance of `meeting_a` to a new id by replacing that id's text inside the
         // copied body.
         ASSERT_TRUE(other->run(
             "INSERT INTO items(kind,id,body) SELECT 'attendance','m-tangan',replace(body,'" +
             meeting_a + "','m-tangan') FROM items WHERE kind='attendance' AND id='" + meeting_a +
             "'"));
         write([&](WriteTx& tx) { ASSERT_TRUE(insert_audit_entry(tx, "Uji", "sesudah", "Ani")); });
       }},
      // Too many changes to read one by one: everything is read again, in pages.
      {"thousands of items written at once",
       [&] {
         write([&](WriteTx& tx) {
           // 5000 entries in one transaction; the step expects exactly one whole rebuild.
           for (int i = 0; i < 5000; ++i) {
             ASSERT_TRUE(insert_audit_entry(tx, "Uji", fmt::format("massal {}", i), "Ani"));
           }
         });
       },
       1},
      {"time passes", [&] { set_now(now() + 3600); }},
  };
  // SCOPED_TRACE names the step in any failure, and ASSERT_NO_FATAL_FAILURE stops the loop at the
  // first failing step, since later steps rely on ids from earlier ones.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.run();
    ASSERT_NO_FATAL_FAILURE(expect_as_whole(step.whole));
  }
}

// Pollers and writers of every kind the document lists at once: every answer parses, and once
// the writers are done the document is the one a whole read gives.
TEST_F(IncrementalDocument, PollsBesideWritersEndAsAWholeRead) {
  // Four writers of 30 rounds each; `failures` counts every failed begin, write or commit, and
  // every poll that fails or returns text that is not valid JSON.
  constexpr int kWriters = 4;
  constexpr int kRounds = 30;
  std::atomic<int> failures{0};
  std::atomic<bool> writing{true};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < kRounds; ++i) {
        auto tx = begin_write(pool());
        if (!tx) {
          ++failures;
          continue;
        }
        Meeting m;
        // `i % 7` reuses seven meeting ids per writer, and every fifth round (i % 5 == 4) deletes
        // instead of writing; e.g. round 4 deletes m-w-4, which round 11 writes again.
        m.id = fmt::format("m-{}-{}", w, i % 7);
        m.input.host_id = "h1";
        m.revision = i;
        bool done = i % 5 == 4 ? delete_item(*tx, "meeting", m.id).has_value()
                               : put_item(*tx, "meeting", m.id, m).has_value();
        // Three operation ids per writer are rewritten again and again, each with created_at equal
        // to the round number.
        auto op = operation(fmt::format("op-{}-{}", w, i % 3), i, OperationStatus::queued);
        done = done && put_item(*tx, "operation", op.id, op).has_value();
        done =
            done && insert_audit_entry(*tx, "Uji", fmt::format("{} {}", w, i), "Ani").has_value();
        // Writer 0 also runs a raw UPDATE on host rows in rounds 0, 10 and 20, a statement that
        // names no item.
        if (w == 0 && i % 10 == 0) {
          done = done && tx->run("UPDATE items SET body=body WHERE kind='host'").has_value();
        }
        if (!done || !tx->commit()) ++failures;
      }
    });
  }
  // Three pollers keep asking the shared cache until `writing` is cleared.
  for (int p = 0; p < 3; ++p) {
    threads.emplace_back([&] {
      while (writing) {
        auto answer = cache_.answer(state_, kAdmin);
        if (!answer || !nlohmann::json::accept(join_pieces(*answer))) ++failures;
      }
    });
  }
  // The first kWriters threads are the writers; `writing` is cleared only after they join, so the
  // pollers stop, and then the remaining threads are joined.
  for (int w = 0; w < kWriters; ++w) threads[w].join();
  writing = false;
  for (auto& t : threads) {
    if (t.joinable()) t.join();
  }
  EXPECT_EQ(failures.load(), 0);
  // The last poll may have read everything or only what changed.
  const auto reads = cache_.whole_builds();
  auto answer = cache_.answer(state_, kAdmin);
  ASSERT_TRUE(answer);
  auto whole = build_bootstrap_document(state_);
  ASSERT_TRUE(whole);
  // No writer is running now, so this final answer must equal the whole read exactly.
  EXPECT_EQ(join_pieces(*answer), join_pieces(bootstrap_answer_pieces(*whole, kAdmin, now())));
  EXPECT_LE(cache_.whole_builds() - reads, 1u);
}

}  // namespace
}  // namespace tavro::test
