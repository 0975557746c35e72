/*
 * Sets up an AppState for backup tests: a test database whose pool reads a clock the test
 * controls, a vault built from a chosen key, a Zoom context whose URLs point at a local port with
 * nothing behind it, and a temporary data folder. Tests seed rows with put or run, which each
 * open, use and commit their own write transaction. They read single numbers back with count and
 * move time with set_now, which the already-connected pool sees at once.
 */
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "http/http_client.hpp"
#include "state/app_state.hpp"
#include "store/items.hpp"
#include "store/pool.hpp"
#include "store/vault.hpp"
#include "store/write_tx.hpp"
#include "support/test_db.hpp"
#include "zoom/connection_registry.hpp"

namespace tavro::test {

// Builds a vault from a 32-byte key that is zero except for its last byte, so vault_of(1) and
// vault_of(99) give two different servers; value() throws if the key is refused.
inline std::shared_ptr<Vault> vault_of(std::uint8_t last) {
  std::array<std::uint8_t, 32> key{};
  key.back() = last;
  return std::make_shared<Vault>(vault_from_key(key).value());
}

// A live installation on either engine, with its own server key (ending in `key_byte`), a data
// folder and a clock the test sets.
class BackupFixture : public ::testing::Test {
 protected:
  explicit BackupFixture(std::uint8_t key_byte = 1) {
    now_ = std::make_shared<std::atomic<std::int64_t>>(1769903999);  // 2026-01-31 23:59:59 UTC
    // The lambda keeps its own copy of the shared pointer, so every clock read sees whatever
    // set_now stores later.
    auto now = now_;
    state_.clock = Clock([now] { return now->load(); });
    state_.pool = db_.connect(state_.clock);
    // A failed mode check is recorded, but construction goes on so the test still runs and reports
    // it.
    EXPECT_TRUE(check_database_mode(*state_.pool, "live").has_value());
    state_.vault = vault_of(key_byte);
    state_.zoom = std::make_shared<ZoomContext>();
    state_.zoom->api_base = "http://127.0.0.1:1/v2";
    state_.zoom->oauth_url = "http://127.0.0.1:1/oauth/token";
    state_.zoom->http = std::make_shared<HttpClient>();
    state_.data_dir = dir_.path();
    state_.restart_zoom_connections = restart_connection_registry;
  }

  void put(const std::string& kind, const std::string& id, const std::string& body) {
    auto tx = begin_write(*state_.pool);
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(put_item_text(*tx, kind, id, body).has_value());
    ASSERT_TRUE(tx->commit().has_value());
  }

  void run(const std::string& sql, const std::vector<DbParam>& params = {}) {
    auto tx = begin_write(*state_.pool);
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(tx->run(sql, params).has_value()) << sql;
    ASSERT_TRUE(tx->commit().has_value());
  }

  std::int64_t count(const std::string& sql) {
    auto rows = state_.pool->run(sql);
    EXPECT_TRUE(rows.has_value());
    // Gives -1 when the query fails, after the EXPECT above has already recorded the failure;
    // otherwise the first column of the first row.
    return rows ? rows->rows.at(0).int64(0).value() : -1;
  }

  void set_now(std::int64_t t) { now_->store(t); }

  TestDb db_;
  TempDir dir_;
  std::shared_ptr<std::atomic<std::int64_t>> now_;
  AppState state_;
};

}  // namespace tavro::test
