/*
 * Exercises process_outbox, one pass of the outbox job over the stored email records. A pass reads
 * the stored SMTP settings and takes due queued records oldest first, at most twenty. It either
 * fails a record without sending, when it has expired or sending is off, or delivers it, then
 * records status, attempts, next try, error and secret. It also deletes finished records past the
 * keep period. The fixture's clock reads a shared atomic so tests can move time between passes.
 * Records are created either through insert_outbox_email, which applies the queueing rules, or
 * written raw by put.
 */
#include "notify/outbox_job.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>

#include <fmt/format.h>

#include "notify/outbox.hpp"
#include "notify/outbox_texts.hpp"
#include "records/email.hpp"
#include "records/settings.hpp"
#include "store/items.hpp"
#include "store/vault.hpp"
#include "store/write_tx.hpp"
#include "support/smtp_server.hpp"
#include "support/test_db.hpp"

namespace tavro::test {
namespace {

using test::SmtpTestServer;

constexpr std::int64_t kStart = 1'700'000'000;

class OutboxJob : public ::testing::Test {
 protected:
  OutboxJob() {
    // The lambda holds its own copy of the shared pointer, so the clock reads the same counter
    // that advance_to moves.
    state.clock = Clock([now = now_] { return now->load(); });
    state.pool = db_.connect(state.clock);
    std::array<std::uint8_t, 32> key{};
    key.fill(3);
    state.vault = std::make_shared<Vault>(*vault_from_key(key));
  }

  void advance_to(std::int64_t t) { now_->store(t); }
  std::int64_t now() const { return now_->load(); }

  // Writes the settings item directly, with no password and no encryption, pointing at the given
  // local port.
  void store_settings(bool enabled, std::uint16_t port) {
    Smtp s = default_smtp();
    s.enabled = enabled;
    s.host = "127.0.0.1";
    s.port = port;
    s.security = "none";
    s.from_email = "it@kantor.id";
    auto tx = begin_write(*state.pool).value();
    ASSERT_TRUE(put_item(tx, "setting", "smtp", s).has_value());
    ASSERT_TRUE(tx.commit().has_value());
  }

  // Queues through insert_outbox_email, which stores nothing unless enabled settings exist, so
  // tests store settings first. The default expires_at of 0 does not count as expired.
  void queue(std::vector<std::string> to, std::string body, std::string secret = "",
             std::optional<CalendarPart> calendar = std::nullopt, std::int64_t expires_at = 0) {
    auto tx = begin_write(*state.pool).value();
    ASSERT_TRUE(insert_outbox_email(tx, std::move(to), "Subjek", std::move(body), std::move(secret),
                                    std::move(calendar), expires_at)
                    .has_value());
    ASSERT_TRUE(tx.commit().has_value());
  }

  // An outbox record written as it is, bypassing the queueing rules.
  void put(const std::string& id, EmailStatus status, std::int64_t created_at,
           std::int64_t expires_at = 0, std::string secret = "", std::int64_t next_at = -1) {
    Email e;
    e.id = id;
    e.to = {"a@kantor.id"};
    e.subject = "S";
    e.body = "B";
    e.status = status;
    // A negative next_at means the record is due from its creation time.
    e.next_at = next_at < 0 ? created_at : next_at;
    e.created_at = created_at;
    e.expires_at = expires_at;
    e.secret = std::move(secret);
    auto tx = begin_write(*state.pool).value();
    ASSERT_TRUE(put_item(tx, "email", id, e).has_value());
    ASSERT_TRUE(tx.commit().has_value());
  }

  std::vector<Email> emails() { return list_items<Email>(*state.pool, "email").value(); }
  // Expects exactly one stored record and returns it.
  Email only() {
    auto list = emails();
    EXPECT_EQ(list.size(), 1u);
    return list.at(0);
  }
  void pass() { ASSERT_TRUE(process_outbox(state).has_value()); }

  std::shared_ptr<std::atomic<std::int64_t>> now_ =
      std::make_shared<std::atomic<std::int64_t>>(kStart);
  test::TestDb db_;
  AppState state;
};

// Both records are due at kStart + 5 and go out in one pass. The invitation becomes multipart with
// its calendar attachment, and the sealed code replaces the placeholder only in the sent text.
TEST_F(OutboxJob, QueuedMailsReachTheServerAndEndSent) {
  SmtpTestServer server;
  store_settings(true, server.port());
  queue({"budi@kantor.id"}, "Undangan", "",
        CalendarPart{"BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", "REQUEST"});
  advance_to(kStart + 1);
  queue({"ani@kantor.id"}, std::string("Kode Anda: [[kode-rahasia]]"),
        seal_secret(*state.vault, "907311"), std::nullopt, kStart + 1 + 1'800);
  advance_to(kStart + 5);
  pass();

  auto got = server.messages();
  ASSERT_EQ(got.size(), 2u);
  // Oldest first.
  EXPECT_EQ(got[0]["rcpt_tos"], nlohmann::json::array({"budi@kantor.id"}));
  const std::string invitation = got[0]["data"];
  EXPECT_NE(invitation.find("multipart/mixed"), std::string::npos);
  EXPECT_NE(invitation.find("method=REQUEST\r\nContent-Disposition: attachment; "
                            "filename=\"undangan.ics\""),
            std::string::npos);
  const std::string reset = got[1]["data"];
  EXPECT_NE(reset.find("Kode Anda: 907311"), std::string::npos);

  // Every sent record has status sent, one attempt, no error, and its sealed secret dropped.
  for (const auto& e : emails()) {
    EXPECT_EQ(e.status, EmailStatus::sent);
    EXPECT_EQ(e.attempts, 1);
    EXPECT_EQ(e.error, "");
    EXPECT_EQ(e.secret, "");
    // The stored body never holds the code.
    if (e.to == std::vector<std::string>{"ani@kantor.id"}) {
      EXPECT_EQ(e.body, "Kode Anda: [[kode-rahasia]]");
      // next_at stays at the creation time; a successful send does not move it.
      EXPECT_EQ(e.next_at, kStart + 1);
    }
  }
  // A second pass finds nothing queued and sends nothing more.
  pass();
  EXPECT_EQ(server.messages().size(), 2u);
}

TEST_F(OutboxJob, FailedSendsRetryOnScheduleAndTheFifthIsFinal) {
  // A server started and destroyed at once leaves a port with nothing listening.
  std::uint16_t closed = 0;
  {
    SmtpTestServer gone;
    closed = gone.port();
  }
  store_settings(true, closed);
  queue({"budi@kantor.id"}, "Isi", seal_secret(*state.vault, "1"));
  // The wait after failure n before attempt n + 1. Four waits mean the fifth failure is final.
  const std::int64_t delays[] = {60, 300, 1'800, 7'200};
  for (int attempt = 1; attempt <= 4; ++attempt) {
    pass();
    Email e = only();
    EXPECT_EQ(e.status, EmailStatus::queued);
    EXPECT_EQ(e.attempts, attempt);
    // For example, after the first failure at kStart the next try is at kStart + 60.
    EXPECT_EQ(e.next_at, now() + delays[attempt - 1]);
    EXPECT_TRUE(e.error.starts_with("Pengiriman gagal: Connection error: ")) << e.error;
    EXPECT_FALSE(e.secret.empty());
    // Not due yet: left alone.
    advance_to(e.next_at - 1);
    pass();
    EXPECT_EQ(only().attempts, attempt);
    // Exactly at next_at the record is due again.
    advance_to(e.next_at);
  }
  pass();
  Email e = only();
  EXPECT_EQ(e.status, EmailStatus::failed);
  EXPECT_EQ(e.attempts, 5);
  EXPECT_TRUE(e.error.starts_with("Pengiriman gagal: Connection error: "));
  // A final failure also drops the secret.
  EXPECT_EQ(e.secret, "");

  // A later success after failures counts every try.
  SmtpTestServer server;
  store_settings(true, server.port());
  queue({"ani@kantor.id"}, "Isi");
  // Sets the new record's attempts to 3 directly, so a success counts on from there: 3 + 1 gives
  // 4. The failed record is skipped by the status check.
  auto tx = begin_write(*state.pool).value();
  for (auto mail : list_items<Email>(tx, "email").value()) {
    if (mail.status == EmailStatus::queued) {
      mail.attempts = 3;
      ASSERT_TRUE(put_item(tx, "email", mail.id, mail).has_value());
    }
  }
  ASSERT_TRUE(tx.commit().has_value());
  pass();
  for (const auto& m : emails()) {
    if (m.to[0] != "ani@kantor.id") continue;
    EXPECT_EQ(m.status, EmailStatus::sent);
    EXPECT_EQ(m.attempts, 4);
    EXPECT_EQ(m.error, "");
  }
}

// a-expired expired before now, so it fails with the expiry text and attempts set to five.
// b-due-now is due but sending is off, so it fails after one attempt. c-later is not due and is
// left untouched. The second store_settings overwrites the first and turns sending off.
TEST_F(OutboxJob, ExpiredAndSwitchedOffMailsFailWithoutSending) {
  SmtpTestServer server;
  store_settings(true, server.port());
  put("a-expired", EmailStatus::queued, kStart - 10, kStart - 1, "v1:sealed");
  put("b-due-now", EmailStatus::queued, kStart - 5, kStart, "v1:sealed");
  put("c-later", EmailStatus::queued, kStart + 100);
  store_settings(false, server.port());
  pass();
  auto list = emails();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].status, EmailStatus::failed);
  EXPECT_EQ(list[0].attempts, 5);
  EXPECT_EQ(list[0].error, "Kedaluwarsa sebelum terkirim");
  EXPECT_EQ(list[0].secret, "");
  // expires_at equal to now has not expired yet; sending is off.
  EXPECT_EQ(list[1].status, EmailStatus::failed);
  EXPECT_EQ(list[1].attempts, 1);
  EXPECT_EQ(list[1].error, "Email dinonaktifkan");
  EXPECT_EQ(list[1].secret, "");
  EXPECT_EQ(list[2].status, EmailStatus::queued);
  EXPECT_EQ(list[2].attempts, 0);
  EXPECT_TRUE(server.messages().empty());
}

// With no settings item the defaults apply, and default_smtp has sending off.
TEST_F(OutboxJob, NoStoredSettingsMeanSendingIsOff) {
  put("a", EmailStatus::queued, kStart);
  pass();
  EXPECT_EQ(only().status, EmailStatus::failed);
  EXPECT_EQ(only().error, "Email dinonaktifkan");
}

// Port 1 with sending off: due records fail without any connection, which makes the per-pass limit
// visible. created_at is kStart - i, so the twenty oldest are i = 5 to 24, that is created_at at
// or below kStart - 5. The first pass fails those and the second pass the other five.
TEST_F(OutboxJob, TwentyOldestPerPass) {
  store_settings(false, 1);
  for (int i = 0; i < 25; ++i) {
    // Ids run against age, so the order comes from created_at, not from the list order.
    put(fmt::format("id-{:02}", i), EmailStatus::queued, kStart - i);
  }
  pass();
  for (const auto& e : emails()) {
    const bool oldest = e.created_at <= kStart - 5;
    EXPECT_EQ(e.status, oldest ? EmailStatus::failed : EmailStatus::queued) << e.id;
  }
  pass();
  for (const auto& e : emails()) EXPECT_EQ(e.status, EmailStatus::failed);
}

// Sent and failed records created before kStart - kOutboxKeepSeconds are deleted, and one created
// exactly at the limit stays. A queued record ten keep periods old also stays; it is not due until
// kStart + 60.
TEST_F(OutboxJob, FinishedMailsGoAfterThirtyDays) {
  store_settings(false, 1);
  const std::int64_t limit = kStart - kOutboxKeepSeconds;
  put("sent-old", EmailStatus::sent, limit - 1);
  put("failed-old", EmailStatus::failed, limit - 1);
  put("sent-edge", EmailStatus::sent, limit);
  put("queued-ancient", EmailStatus::queued, kStart - 10 * kOutboxKeepSeconds, 0, "", kStart + 60);
  pass();
  std::vector<std::string> ids;
  for (const auto& e : emails()) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"queued-ancient", "sent-edge"}));
}

}  // namespace
}  // namespace tavro::test
