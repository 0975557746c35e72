// Password hashing under load: a bounded number of Argon2 runs at once, at most five wrong
// passwords checked per address however many arrive together, and no hashing while a
// password reset holds the write lock.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "accounts/account_fixture.hpp"
#include "accounts/auth_routes.hpp"
#include "accounts/password_work.hpp"
#include "accounts/users.hpp"
#include "http/api_errors.hpp"
#include "store/items.hpp"
#include "store/vault.hpp"
#include "store/write_tx.hpp"
#include "support/stored_ids.hpp"
#include "support/word_text.hpp"

namespace tavro::test {
namespace {

using test::AccountFixture;
using test::body_json;

TEST(PasswordWork, RunsAtMostItsSlotsAtOnceAndServesEveryone) {
  // Two slots shared by 16 threads, each running a 5 ms job; running counts the jobs in progress
  // and most keeps the highest count seen.
  PasswordWork work(2);
  std::atomic<int> running = 0;
  std::atomic<int> most = 0;
  std::atomic<int> done = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&] {
      work.run([&] {
        int now = ++running;
        int seen = most.load();
        // On failure compare_exchange_weak reloads seen, so the loop ends once most is at least
        // now.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        --running;
        ++done;
      });
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(done.load(), 16);
  // No more than two jobs ever ran together, every caller was served, and nothing is left queued.
  EXPECT_LE(most.load(), 2);
  EXPECT_EQ(work.waiting(), 0u);
  EXPECT_GE(PasswordWork::default_slots(), 1u);
  EXPECT_LE(PasswordWork::default_slots(), 4u);
}

TEST(PasswordWork, ManyWrongPasswordsAtOnceGetFiveChecked) {
  AccountFixture f;
  f.setup_admin();
  constexpr int kCallers = 200;
  // The latch makes all 200 threads call handle_login at about the same moment, with the same
  // address and a wrong password.
  std::latch start(kCallers);
  std::atomic<int> wrong = 0;
  std::atomic<int> blocked = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < kCallers; ++i) {
    threads.emplace_back([&] {
      Request r = AccountFixture::request("POST", "/api/auth/login",
                                          R"({"email":"admin@kantor.id","password":"salah-123"})");
      start.arrive_and_wait();
      const int status = answer(handle_login(f.state, f.attempts, r)).status;
      if (status == 401) ++wrong;
      if (status == 429) ++blocked;
    });
  }
  for (auto& t : threads) t.join();
  // Exactly five attempts get their password checked and answered 401; all 195 others are refused
  // with 429, however they interleave.
  EXPECT_EQ(wrong.load(), 5);
  EXPECT_EQ(blocked.load(), kCallers - 5);
}

// The code the reset mail carries, taken from the queued mail.
std::string mailed_code(AccountFixture& f) {
  // Asks for a reset code for the operator, then looks among the queued mail rows for the one
  // addressed to it. The code is opened from its sealed secret in the vault, and an empty string
  // means no such mail was found.
  Request r = AccountFixture::request("POST", "/api/auth/forgot",
                                      nlohmann::json{{"email", "op@kantor.id"}}.dump());
  EXPECT_EQ(answer(handle_forgot_password(f.state, r)).status, 200);
  for (const auto& text : item_bodies(*f.state.pool, "email").value()) {
    auto mail = nlohmann::json::parse(text);
    if (mail["to"] == nlohmann::json::array({"op@kantor.id"})) {
      return open_secret(*f.state.vault, mail["secret"].get<std::string>()).value();
    }
  }
  return {};
}

// A reset read the account before it waited for its hash; a deactivation or role change
// committed meanwhile stays, and a deactivated account is not signed in.
TEST(PasswordWork, ResetKeepsChangesCommittedWhileItHashed) {
  // Run once with the operator deactivated while the reset waits, and once with it made an admin.
  for (bool deactivate : {true, false}) {
    SCOPED_TRACE(deactivate ? "deactivated" : "made admin");
    AccountFixture f;
    // A single hashing slot lets the holder thread below block the reset's hash.
    f.state.password_work = std::make_shared<PasswordWork>(1);
    std::string admin = f.setup_admin();
    std::string id = f.create_user(admin, "op@kantor.id", "operator");
    f.enable_smtp();
    const std::string code = mailed_code(f);
    ASSERT_FALSE(code.empty());

    // Holds the one hashing slot so the reset waits between its read and its transaction.
    std::latch release(1);
    std::latch holding(1);
    // Takes the only slot and keeps it until release is counted down; holding tells the main
    // thread the slot is taken.
    std::thread holder([&] {
      f.state.password_work->run([&] {
        holding.count_down();
        release.wait();
      });
    });
    holding.wait();
    Response reset;
    std::thread resetter([&] {
      Request r = AccountFixture::request(
          "POST", "/api/auth/reset",
          nlohmann::json{{"email", "op@kantor.id"}, {"code", code}, {"password", "baru-12345"}}
              .dump());
      reset = answer(handle_reset_password(f.state, f.attempts, r));
    });
    // Spins until the reset is queued for the slot, by which time it has read the account.
    while (f.state.password_work->waiting() == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    {
      // This change is committed while the reset is still waiting for its hash.
      auto tx = begin_write(*f.state.pool).value();
      auto user = get_user_tx(tx, id).value();
      if (deactivate) {
        user.active = false;
      } else {
        user.role = Role::admin;
      }
      ASSERT_TRUE(put_user(tx, user).has_value());
      ASSERT_TRUE(tx.commit().has_value());
    }
    // Frees the slot so the reset can hash and write.
    release.count_down();
    holder.join();
    resetter.join();

    auto user = get_user(*f.state.pool, id).value();
    if (deactivate) {
      // A deactivated account's reset gets the same refusal as a wrong code, and no session
      // cookie. The account stays inactive.
      EXPECT_EQ(reset.status, 400);
      EXPECT_EQ(body_json(reset)["error"], "Kode salah atau sudah kedaluwarsa. Minta kode baru");
      EXPECT_FALSE(user.active);
      EXPECT_FALSE(reset.headers.first("set-cookie"));
    } else {
      // The reset succeeds and the role committed meanwhile is kept, both in the response and in
      // the store.
      ASSERT_EQ(reset.status, 200) << reset.body;
      EXPECT_EQ(body_json(reset)["user"]["role"], "admin");
      EXPECT_TRUE(user.active);
      EXPECT_EQ(user.role, "admin");
      EXPECT_NE(f.login("op@kantor.id", "baru-12345"), "");
    }
  }
}

}  // namespace
}  // namespace tavro::test
