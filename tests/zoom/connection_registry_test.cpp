/*
 * Tests the Zoom connections-file path: validating parsed entries, importing the file named by
 * ZOOM_CONNECTIONS_FILE, storing entries in the database with sealed secrets, and reloading the
 * in-memory registry from those records. The helpers build entries that pass every rule, and each
 * case breaks one field to hit one rule. Database tests run on ConnectionFixture, which supplies a
 * real pool, a vault from a fixed test key and an empty registry. Replacing the vault before a
 * reload shows how records sealed under another key are handled.
 */
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "connection_fixture.hpp"
#include "store/items.hpp"
#include "zoom/connection_registry.hpp"
#include "zoom/connection_store.hpp"

namespace tavro::test {
namespace {

// Defaults give a valid entry with a non-empty secret, so a failing case fails only because of the
// argument it changes.
Connection entry(std::string id, std::string account = "acc", std::string client = "client-id") {
  Connection c;
  c.id = std::move(id);
  c.account_id = std::move(account);
  c.client_id = std::move(client);
  c.client_secret = "secret";
  return c;
}

// The default capacity of 100 is positive, so a host fails only through an empty id or user or an
// explicit capacity.
ConfiguredHost configured_host(std::string id, std::string user, std::int64_t capacity = 100) {
  ConfiguredHost h;
  h.id = std::move(id);
  h.zoom_user_id = std::move(user);
  h.capacity = capacity;
  return h;
}

// Maps success to an empty string and failure to its error text, so each case is a single string
// comparison.
std::string check(const std::vector<Connection>& list) {
  auto r = validate_file_connections(list);
  return r ? "" : r.error().text;
}

TEST(ConnectionsFile, ValidationRules) {
  const std::string bad_conn = "Invalid, placeholder, or duplicate Zoom connection configuration";
  const std::string bad_host = "Invalid or duplicate host configuration";
  EXPECT_EQ(check({}), "");
  EXPECT_EQ(check({entry("a"), entry("b")}), "");
  // Ids must be unique even when the accounts differ.
  EXPECT_EQ(check({entry("a"), entry("a", "other")}), bad_conn);
  EXPECT_EQ(check({entry("")}), bad_conn);
  EXPECT_EQ(check({entry("a", "")}), bad_conn);
  EXPECT_EQ(check({entry("a", "acc", "")}), bad_conn);
  // A client_id is a placeholder only when it starts with "REPLACE_": bare "REPLACE" passes, and
  // the same prefix in the account or secret below also passes.
  EXPECT_EQ(check({entry("a", "acc", "REPLACE_")}), bad_conn);
  EXPECT_EQ(check({entry("a", "acc", "REPLACE_ME")}), bad_conn);
  EXPECT_EQ(check({entry("a", "acc", "REPLACE")}), "");
  auto no_secret = entry("a");
  no_secret.client_secret.clear();
  EXPECT_EQ(check({no_secret}), bad_conn);
  auto placeholder_elsewhere = entry("a", "REPLACE_acc");
  placeholder_elsewhere.client_secret = "REPLACE_secret";
  EXPECT_EQ(check({placeholder_elsewhere}), "");

  const auto with_hosts = [](Connection c, std::vector<ConfiguredHost> hosts) {
    c.hosts = std::move(hosts);
    return c;
  };
  // The same zoom user id is allowed under two different accounts but is rejected in the next
  // case, where both entries share account "acc".
  EXPECT_EQ(check({with_hosts(entry("a"), {configured_host("h1", "u1")}),
                   with_hosts(entry("b", "acc2"), {configured_host("h2", "u1")})}),
            "");
  EXPECT_EQ(check({with_hosts(entry("a"), {configured_host("h1", "u1")}),
                   with_hosts(entry("b"), {configured_host("h2", "u1")})}),
            bad_host);
  // Host ids must be unique across all connections, even when the accounts and users differ.
  EXPECT_EQ(check({with_hosts(entry("a"), {configured_host("h1", "u1")}),
                   with_hosts(entry("b", "acc2"), {configured_host("h1", "u2")})}),
            bad_host);
  EXPECT_EQ(check({with_hosts(entry("a"), {configured_host("", "u1")})}), bad_host);
  EXPECT_EQ(check({with_hosts(entry("a"), {configured_host("h1", "")})}), bad_host);
  // Capacity must be positive, so both zero and -3 fail.
  EXPECT_EQ(check({with_hosts(entry("a"), {configured_host("h1", "u1", 0)})}), bad_host);
  EXPECT_EQ(check({with_hosts(entry("a"), {configured_host("h1", "u1", -3)})}), bad_host);
  // The first failure met wins: the connection's own fault comes before its hosts'.
  EXPECT_EQ(check({with_hosts(entry("a", "acc", "REPLACE_x"), {configured_host("", "")})}),
            bad_conn);
}

class ConnectionsFileImport : public ::testing::Test {
 protected:
  // The variable is process-wide, so it is removed after each test to keep a path from leaking
  // into later tests.
  ~ConnectionsFileImport() override { unsetenv("ZOOM_CONNECTIONS_FILE"); }
  // Each call overwrites the same file and points the variable at it, so the import reads exactly
  // this text.
  ConnectionsFileResult import_text(const std::string& text) {
    const auto path = dir_.path() / "zoom.json";
    std::ofstream(path) << text;
    setenv("ZOOM_CONNECTIONS_FILE", path.c_str(), 1);
    return import_connections_file();
  }
  tavro::test::TempDir dir_;
};

TEST_F(ConnectionsFileImport, ReadsTheFile) {
  // An unset or whitespace-only variable means there is no file, and the import returns an empty
  // list instead of an error.
  unsetenv("ZOOM_CONNECTIONS_FILE");
  EXPECT_TRUE(import_connections_file()->empty());
  setenv("ZOOM_CONNECTIONS_FILE", "  ", 1);
  EXPECT_TRUE(import_connections_file()->empty());

  EXPECT_TRUE(import_text(" [] \n")->empty());
  // Whitespace-only contents are not an empty array, and any text after the array is rejected.
  EXPECT_FALSE(import_text("   "));
  EXPECT_FALSE(import_text("[] x"));
  // A key twice, a missing or mistyped key make the file unreadable; unknown keys are ignored.
  EXPECT_FALSE(import_text(
      R"([{"id":"c1","id":"c2","account_id":"a","client_id":"cid","client_secret":"s"}])"));
  EXPECT_FALSE(import_text(R"([{"id":"c1","account_id":"a","client_id":"cid"}])"));
  // A capacity given as a JSON string is a type mismatch, so the whole file is rejected.
  EXPECT_FALSE(import_text(R"([{"id":"c1","account_id":"a","client_id":"cid","client_secret":"s",)"
                           R"("hosts":[{"id":"h1","name":"R","email":"r@x.id","zoom_user_id":"u1",)"
                           R"("capacity":"5"}]}])"));
  EXPECT_TRUE(import_text(
      R"([{"id":"c1","account_id":"a","client_id":"cid","client_secret":"s","note":1}])"));
  auto list = import_text(
      R"([{"id":"c1","account_id":"a","client_id":"cid","client_secret":"s",)"
      R"("hosts":[{"id":"h1","name":"Ruang","email":"r@x.id","zoom_user_id":"u1","capacity":5}]}])");
  ASSERT_TRUE(list) << list.error().text;
  ASSERT_EQ(list->size(), 1u);
  // A host with no color gets a default color.
  EXPECT_EQ((*list)[0].hosts.at(0).color, "#2f5fd0");
  EXPECT_EQ(
      import_text(R"([{"id":"c","account_id":"a","client_id":"REPLACE_ME","client_secret":"s"}])")
          .error()
          .text,
      "Invalid, placeholder, or duplicate Zoom connection configuration");

  // A missing file fails with the system error text rather than giving an empty list.
  setenv("ZOOM_CONNECTIONS_FILE", (dir_.path() / "missing.json").c_str(), 1);
  auto missing = import_connections_file();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "No such file or directory");
}

TEST(ConnectionRegistryReload, FileConnectionsAreStoredAndOpened) {
  ConnectionFixture f;
  auto c = entry("file-1");
  c.webhook_secret = "hook";
  ASSERT_TRUE(store_file_connections(f.state, {c}));
  auto record = get_connection(*f.state.pool, "file-1");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->name, "file-1");
  EXPECT_EQ(record->source, ConnectionSource::file);
  EXPECT_EQ(record->status, ConnectionStatus::unknown);
  // created_at comes from the fixture clock, which reads 1'800'000'000 at this point.
  EXPECT_EQ(record->created_at, 1'800'000'000);
  // The client secret is stored sealed, and only opening it with the same vault returns the plain
  // text.
  EXPECT_NE(record->client_secret, "secret");
  EXPECT_EQ(*open_secret(*f.state.vault, record->client_secret), "secret");

  // A later start keeps the counters but resets the state and takes the file's name.
  {
    auto tx = begin_write(*f.state.pool);
    record->users = 12;
    record->status = ConnectionStatus::connected;
    record->name = "Renamed";
    ASSERT_TRUE(put_connection(*tx, *record));
    ASSERT_TRUE(tx->commit());
  }
  // The clock moves 500 seconds forward, yet created_at below stays at the first store's value.
  f.now->store(1'800'000'500);
  c.name = "Kantor";
  ASSERT_TRUE(store_file_connections(f.state, {c}));
  record = get_connection(*f.state.pool, "file-1");
  EXPECT_EQ(record->users, 12);
  EXPECT_EQ(record->created_at, 1'800'000'000);
  EXPECT_EQ(record->status, ConnectionStatus::unknown);
  EXPECT_EQ(record->name, "Kantor");

  // Reload opens the stored secrets into registry clients, so the webhook secret also comes back
  // as plain text.
  ASSERT_TRUE(reload_connection_registry(f.state));
  auto client = zoom_client_for(f.state, "file-1");
  ASSERT_TRUE(client);
  EXPECT_EQ(client->client_secret, "secret");
  EXPECT_EQ(client->webhook_secret, "hook");
}

TEST(ConnectionRegistryReload, ChangedKeyMarksRecordsError) {
  ConnectionFixture f;
  ASSERT_TRUE(store_file_connections(f.state, {entry("c1"), entry("c2", "acc2")}));
  // A vault with a different fill cannot open secrets sealed under the old key. Reload still
  // succeeds, but it leaves both records out of the registry and marks them as errors.
  f.state.vault = std::make_shared<Vault>(test_vault(9));
  ASSERT_TRUE(reload_connection_registry(f.state));
  EXPECT_FALSE(registry_has_connection(f.state, "c1"));
  EXPECT_FALSE(registry_has_connection(f.state, "c2"));
  for (const char* id : {"c1", "c2"}) {
    auto record = get_connection(*f.state.pool, id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status, ConnectionStatus::error);
    EXPECT_EQ(record->error,
              "Secret tidak dapat dibuka dengan kunci server saat ini. Masukkan ulang kredensial "
              "akun ini");
  }
}

}  // namespace
}  // namespace tavro::test
