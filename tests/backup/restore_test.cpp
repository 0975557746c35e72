// Taking a snapshot and restoring it, on either engine.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <tuple>

#include "backup/restore.hpp"
#include "backup/snapshot_store.hpp"
#include "backup_fixture.hpp"
#include "core/hex.hpp"
#include "records/json.hpp"
#include "zoom/connection_registry.hpp"

namespace tavro::test {
namespace {

// Fixture for snapshot and restore tests, built on BackupFixture. Its state_ carries the pool,
// vault and Zoom registry that snapshot_database and restore_snapshot use. fill() seeds the rows,
// and item() reads one item back as parsed JSON.
class Restore : public test::BackupFixture {
 protected:
  // A store as an office has it: a connection with sealed secrets, a meeting with its
  // reservation and idempotency row, a signed-in session and a pending sign-on exchange.
  void fill(const Vault& vault) {
    // client_secret and webhook_secret are sealed under the vault passed in. When that vault is
    // not state_'s own, restore must open them with the snapshot's key and seal them again. The
    // other fields are plain text and travel unchanged.
    nlohmann::json connection = {{"id", "c1"},
                                 {"name", "Kantor"},
                                 {"account_id", "acc"},
                                 {"client_id", "cid"},
                                 {"client_secret", seal_secret(vault, "rahasia-zoom")},
                                 {"webhook_secret", seal_secret(vault, "rahasia-webhook")},
                                 {"source", "ui"},
                                 {"status", "connected"},
                                 {"error", ""},
                                 {"last_checked", 0},
                                 {"users", 0},
                                 {"created_at", 0}};
    // put stores the dumped JSON text under the given kind and id.
    put("connection", "c1", dump_json(connection));
    // A topic that is itself a sealed text under this key: never a secret, never re-sealed.
    topic_ = seal_secret(vault, "bukan rahasia");
    // Kept in topic_ so the restore test can compare the stored topic with it exactly.
    put("meeting", "m1", dump_json(nlohmann::json{{"topic", topic_}}));
    // A sealed secret nested one level down, inside the smtp setting.
    put("setting", "smtp", dump_json(nlohmann::json{{"password", seal_secret(vault, "smtp-pw")}}));
    // google holds a sealed secret and microsoft holds an empty string. The restore test expects
    // the empty value to come back empty rather than sealed.
    put("setting", "sso",
        dump_json(nlohmann::json{{"google", {{"client_secret", seal_secret(vault, "g-secret")}}},
                                 {"microsoft", {{"client_secret", ""}}}}));
    // login and oauth_state are the session kinds: the snapshot leaves them out and a restore
    // clears them.
    put("login", "s1", "{}");
    put("oauth_state", "o1", "{}");
    // The reservation and idempotency rows live in their own tables, not in items. The snapshot
    // carries them as ReservationRow and TextTriple values.
    run("INSERT INTO reservations(id,meeting_id,host_id,start_at,end_at) VALUES($1,$2,$3,$4,$5)",
        {"r1", "m1", "h1", std::int64_t{100}, std::int64_t{200}});
    run("INSERT INTO idempotency(key,fingerprint,operation_id) VALUES($1,$2,$3)",
        {"k1", "f1", "op1"});
  }

  // value() makes a missing item fail the test at this point instead of yielding an empty
  // document.
  nlohmann::json item(const std::string& kind, const std::string& id) {
    return get_json_item(*state_.pool, kind, id).value();
  }

  std::string topic_;
};

// Takes a snapshot straight after fill(). It checks the fixed header fields, that the key is the
// hex form of the running vault's key, and that no session kind appears among the items. The two
// side tables come across row for row.
TEST_F(Restore, SnapshotLeavesOutSessionsAndCarriesTheKey) {
  fill(*state_.vault);
  auto snapshot = snapshot_database(state_);
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->mode, "live");
  EXPECT_EQ(snapshot->version, "1.0.0");
  EXPECT_EQ(snapshot->format, 1u);
  // The same value later appears as created_at in the restore answer and in the audit detail.
  EXPECT_EQ(snapshot->created_at, 1769903999);
  EXPECT_EQ(snapshot->key, hex_encode(state_.vault->key()));
  for (const auto& [kind, id, body] : snapshot->items) {
    EXPECT_NE(kind, "login");
    EXPECT_NE(kind, "oauth_state");
  }
  ASSERT_EQ(snapshot->reservations.size(), 1u);
  EXPECT_EQ(snapshot->reservations[0], (ReservationRow{"r1", "m1", "h1", 100, 200}));
  ASSERT_EQ(snapshot->idempotency.size(), 1u);
  EXPECT_EQ(snapshot->idempotency[0], (TextTriple{"k1", "f1", "op1"}));
}

TEST_F(Restore, AnotherKeyReSealsOnlyTheSealedFields) {
  // The backup comes from an installation with another key.
  auto other = test::vault_of(7);
  // The data is sealed under vault 7 but read from the usual pool. Overwriting taken->key below
  // then makes the snapshot look as if it came from that other installation.
  fill(*other);
  auto taken = snapshot_database(state_);
  ASSERT_TRUE(taken.has_value());
  taken->key = hex_encode(other->key());
  std::size_t items_in_backup = 0;
  // Environment items are not counted, matching the restored figure that restore_snapshot reports.
  for (const auto& it : taken->items) items_in_backup += it[0] != "environment";

  // Our own data, replaced whole; the mode item stays.
  put("meeting", "m-old", "{}");
  put("login", "s-mine", "{}");
  run("INSERT INTO webhook_inbox(id,connection_id,body,received_at) VALUES($1,$2,$3,$4)",
      {"w1", "c1", "{}", std::int64_t{1}});
  taken->items.push_back({"environment", "mode", R"("demo")"});

  // The actor text is copied into the audit entry's actor field.
  auto answer = restore_snapshot(state_, *taken, "Ani (ani@example.id)");
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  // The answer is compared as exact JSON text, so key order matters: created_at comes before
  // restored.
  EXPECT_EQ(dump_json(*answer),
            R"({"created_at":1769903999,"restored":)" + std::to_string(items_in_backup) + "}");

  // Opens with state_'s vault. Success proves that each sealed field was re-sealed under the local
  // key.
  auto opens = [&](const nlohmann::json& v) {
    return open_secret(*state_.vault, v.get<std::string>()).value();
  };
  auto connection = item("connection", "c1");
  EXPECT_EQ(opens(connection["client_secret"]), "rahasia-zoom");
  EXPECT_EQ(opens(connection["webhook_secret"]), "rahasia-webhook");
  EXPECT_EQ(opens(item("setting", "smtp")["password"]), "smtp-pw");
  EXPECT_EQ(opens(item("setting", "sso")["google"]["client_secret"]), "g-secret");
  EXPECT_EQ(item("setting", "sso")["microsoft"]["client_secret"], "");
  // The topic is a sealed text under the foreign key, yet it comes back byte for byte. Only the
  // known secret fields are re-sealed.
  EXPECT_EQ(item("meeting", "m1")["topic"], topic_);

  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='login'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='oauth_state'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE id='m-old'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM webhook_inbox"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM reservations"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM idempotency"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='environment' AND body='live'"), 1);

  // Exactly one audit entry remains: the one this restore wrote.
  auto audit = state_.pool->run("SELECT body FROM items WHERE kind='audit'");
  ASSERT_TRUE(audit.has_value());
  ASSERT_EQ(audit->rows.size(), 1u);
  auto entry = parse_json(audit->rows[0].text(0).value()).value();
  EXPECT_EQ(entry["action"], "Cadangan dipulihkan");
  EXPECT_EQ(entry["detail"], std::to_string(items_in_backup) + " data dari 2026-01-31 23:59 UTC");
  EXPECT_EQ(entry["actor"], "Ani (ani@example.id)");

  // The registry starts afresh from the restored connection, opened under our key.
  ASSERT_TRUE(registry_has_connection(state_.zoom->registry, "c1"));
  // The registry map is shared state, so it is read under a shared lock on its mutex.
  std::shared_lock lock(state_.zoom->registry.mutex);
  EXPECT_EQ(state_.zoom->registry.connections.at("c1").client_secret, "rahasia-zoom");
}

// Restoring under the same key still re-seals. The sealed text therefore differs afterwards, while
// opening it gives the original value.
TEST_F(Restore, SameKeyGivesEverySecretANewSealedText) {
  fill(*state_.vault);
  const std::string before = item("setting", "smtp")["password"];
  auto taken = snapshot_database(state_);
  ASSERT_TRUE(taken.has_value());
  ASSERT_TRUE(restore_snapshot(state_, *taken, "x").has_value());
  const std::string after = item("setting", "smtp")["password"];
  EXPECT_NE(before, after);
  EXPECT_EQ(open_secret(*state_.vault, after).value(), "smtp-pw");
}

// A backup larger than one statement's worth of rows (several full ones and a remainder) arrives
// whole and exactly as it was taken, and the restore leaves the program's readers unable to tell
// what changed item by item, so that they read everything again.
TEST_F(Restore, EveryRowOfALargeBackupArrives) {
  // The 700 meetings use ids m000 to m699 through {:03}. Each meeting gets a reservation, and each
  // even n gets an idempotency row. With fill's rows that makes 701 reservations and 351
  // idempotency rows.
  fill(*state_.vault);
  {
    auto tx = begin_write(*state_.pool);
    ASSERT_TRUE(tx.has_value());
    for (int n = 0; n < 700; ++n) {
      const std::string id = fmt::format("m{:03}", n);
      ASSERT_TRUE(put_item_text(*tx, "meeting", id, fmt::format(R"({{"topic":"Rapat {}"}})", n)));
      ASSERT_TRUE(
          tx->run("INSERT INTO reservations(id,meeting_id,host_id,start_at,end_at) "
                  "VALUES($1,$2,$3,$4,$5)",
                  {"r" + id, id, "h" + std::to_string(n % 3), std::int64_t{1000} * n,
                   std::int64_t{1000} * n + 600}));
      if (n % 2 == 0) {
        ASSERT_TRUE(
            tx->run("INSERT INTO idempotency(key,fingerprint,operation_id) VALUES($1,$2,$3)",
                    {"k" + id, "f" + id, "op" + id}));
      }
    }
    ASSERT_TRUE(tx->commit());
  }
  auto taken = snapshot_database(state_);
  ASSERT_TRUE(taken.has_value());
  // Sorts by kind then id, so the comparison does not depend on the order in which
  // snapshot_database returns rows.
  const auto sorted = [](auto rows) {
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
      return std::tie(a[0], a[1]) < std::tie(b[0], b[1]);
    });
    return rows;
  };
  const auto sorted_reservations = [](std::vector<ReservationRow> rows) {
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return rows;
  };
  std::size_t items_in_backup = 0;
  for (const auto& it : taken->items) items_in_backup += it[0] != "environment";
  // More than 700 because fill() adds items of its own besides the 700 meetings.
  ASSERT_GT(items_in_backup, 700u);

  put("meeting", "m-old", "{}");
  // told is taken after m-old is written, so only the restore's changes lie between told and the
  // gate's current count.
  const WriteGate& gate = state_.pool->write_gate();
  const std::uint64_t told = gate.changes_told();
  auto answer = restore_snapshot(state_, *taken, "x");
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ((*answer)["restored"], items_in_backup);
  // nullopt means the gate offers no item-level list of changes for that span.
  EXPECT_EQ(gate.changes_since(told, gate.changes_told()), std::nullopt);

  auto again = snapshot_database(state_);
  ASSERT_TRUE(again.has_value());
  std::vector<TextTriple> restored_items;
  for (const auto& it : again->items) {
    // Audit items are excluded because the restore writes a fresh audit entry that the backup
    // never had.
    if (it[0] != "audit") restored_items.push_back(it);
  }
  // Re-sealed secrets get new texts; everything else is as it was.
  std::vector<TextTriple> expected_items;
  for (const auto& it : taken->items) {
    // Connections and settings are dropped from both lists, because their re-sealed secrets have
    // new texts.
    if (it[0] != "connection" && it[0] != "setting") expected_items.push_back(it);
  }
  std::erase_if(restored_items,
                [](const auto& it) { return it[0] == "connection" || it[0] == "setting"; });
  EXPECT_EQ(sorted(restored_items), sorted(expected_items));
  EXPECT_EQ(sorted_reservations(again->reservations), sorted_reservations(taken->reservations));
  EXPECT_EQ(sorted(again->idempotency), sorted(taken->idempotency));
  EXPECT_EQ(count("SELECT COUNT(*) FROM reservations"), 701);
  EXPECT_EQ(count("SELECT COUNT(*) FROM idempotency"), 351);
}

TEST_F(Restore, RefusalsChangeNothing) {
  fill(*state_.vault);
  auto good = snapshot_database(state_);
  ASSERT_TRUE(good.has_value());
  const auto items_before = count("SELECT COUNT(*) FROM items");

  struct Case {
    std::string name;
    Snapshot snapshot;
    std::uint16_t status;
    std::string message;
  };
  std::vector<Case> cases;
  {
    Snapshot s = *good;
    s.mode = "demo";
    cases.push_back({"other mode", s, 400,
                     "Cadangan ini dari mode demo, sedangkan aplikasi berjalan di mode live"});
    // The mode comparison is case-sensitive: a backup marked Live is refused on a live
    // installation.
    s.mode = "Live";
    cases.push_back({"mode in another case", s, 400,
                     "Cadangan ini dari mode Live, sedangkan aplikasi berjalan di mode live"});
  }
  // Every character is a valid hex digit, so only the length differs: odd, short or long lengths
  // are all refused with the same message.
  for (std::size_t digits : {63u, 62u, 66u}) {
    Snapshot s = *good;
    s.key = std::string(digits, 'a');
    cases.push_back({"key of " + std::to_string(digits), s, 400, "Kunci cadangan rusak"});
  }
  {
    Snapshot s = *good;
    s.items.push_back(s.items.back());
    ASSERT_NE(s.items.back()[0], "environment");
    cases.push_back({"an item twice", s, 500, "Penyimpanan gagal; coba kembali"});
  }
  {
    Snapshot s = *good;
    // An unparseable body is refused with 500 and the format message, and nothing is written.
    s.items.push_back({"meeting", "m9", "{not json"});
    cases.push_back({"a body that is not JSON", s, 500, "Format data tidak valid"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = restore_snapshot(state_, c.snapshot, "x");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().status, c.status);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(count("SELECT COUNT(*) FROM items"), items_before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='login'"), 1);
  }
}

// A bare snapshot carrying only mode and key passes the checks. Restoring it clears every item
// except the environment and audit ones, empties both side tables and reports 0 restored.
TEST_F(Restore, EmptySnapshotEmptiesTheTablesButKeepsTheMode) {
  fill(*state_.vault);
  Snapshot empty;
  empty.mode = "live";
  empty.key = hex_encode(state_.vault->key());
  auto r = restore_snapshot(state_, empty, "x");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r)["restored"], 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind<>'environment' AND kind<>'audit'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM reservations"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM idempotency"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='environment' AND body='live'"), 1);
}

}  // namespace
}  // namespace tavro::test
