/*
 * Tests the HTTP handlers for queue operations against a QueueFixture database. A sync request
 * reuses the one pending sync operation instead of stacking new ones. Dismissing moves only a
 * failed operation to dismissed and writes an audit entry whose detail depends on the action and
 * on whether its meeting still exists; any other state answers 400 and an unknown id 404.
 */
#include "worker/operation_routes.hpp"

#include <gtest/gtest.h>

#include "queue_fixture.hpp"

namespace tavro::test {
namespace {

using test::QueueFixture;

// Builds the request the dismiss handler reads: the operation id as the path parameter and an
// actor text for the audit trail.
Result<Response> dismiss(QueueFixture& f, std::string id) {
  Request request;
  request.param = std::move(id);
  request.actor = "Budi <budi@example.com>";
  return handle_dismiss_operation(f.state, request);
}

// Audit entries are listed by id, not by time: look for the entry rather than the last one.
bool has_entry(QueueFixture& f, std::string_view action, std::string_view detail) {
  for (const auto& a : f.audits()) {
    if (a.value("action", "") == action && a.value("detail", "") == detail) return true;
  }
  return false;
}

TEST(OperationRoutes, SyncAnswersThePendingOperation) {
  QueueFixture f;
  Request request;
  auto first = handle_sync(f.state, request);
  auto second = handle_sync(f.state, request);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(first->status, 200);
  // Equal bodies mean the second call answered with the operation the first one queued; the size
  // check below confirms that no second operation was stored.
  EXPECT_EQ(first->body, second->body);
  auto answer = nlohmann::json::parse(first->body);
  EXPECT_EQ(f.operation(answer["operation_id"].get<std::string>()).action, OperationAction::sync);
  EXPECT_EQ(f.operations().size(), 1u);
}

TEST(OperationRoutes, DismissOnlyFailedOperations) {
  QueueFixture f;
  {
    auto tx = f.write();
    f.put_meeting_with_hold(tx, "m1", "failed", "hold-1");
    // One failed operation per action. The cancel points at a meeting that does not exist, so its
    // audit detail below carries no topic, while the create's detail names the topic of m1.
    const std::vector<std::tuple<std::string, std::string, nlohmann::json>> ops = {
        {"op-create", "create", {{"meeting_id", "m1"}}},
        {"op-cancel", "cancel", {{"meeting_id", "gone"}}},
        {"op-sync", "sync", nlohmann::json::object()},
    };
    for (const auto& [id, action, payload] : ops) {
      auto op = f.queue(tx, id, action, payload);
      op.status = OperationStatus::failed;
      QueueFixture::expect(put_operation(tx, op));
    }
    auto open = f.queue(tx, "op-uncertain", "update", {{"meeting_id", "m1"}});
    open.status = OperationStatus::uncertain;
    QueueFixture::expect(put_operation(tx, open));
    QueueFixture::expect(tx.commit());
  }

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"op-create", "Gagal membuat meeting: Rapat m1"},
      {"op-cancel", "Gagal membatalkan meeting"},
      {"op-sync", "Gagal sinkronisasi"},
  };
  for (const auto& [id, detail] : cases) {
    auto answer = dismiss(f, id);
    ASSERT_TRUE(answer) << id;
    EXPECT_EQ(answer->body, R"({"ok":true})");
    EXPECT_EQ(f.operation(id).status, OperationStatus::dismissed);
    EXPECT_TRUE(has_entry(f, "Masalah ditandai selesai", detail)) << detail;
  }

  // A dismissed operation is no longer failed, so a second dismiss gets the same 400 as any other
  // state that is not failed.
  auto twice = dismiss(f, "op-create");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().status, 400);
  EXPECT_EQ(twice.error().message, "Hanya proses yang gagal yang bisa ditandai selesai");
  EXPECT_FALSE(dismiss(f, "op-uncertain"));
  EXPECT_EQ(f.operation("op-uncertain").status, OperationStatus::uncertain);
  auto missing = dismiss(f, "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().status, 404);
}

}  // namespace
}  // namespace tavro::test
