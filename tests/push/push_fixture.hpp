#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/base64.hpp"
#include "http/router.hpp"
#include "platform/random.hpp"
#include "push/fake_push_service.hpp"
#include "push/p256.hpp"
#include "push/push_routes.hpp"
#include "state/app_state.hpp"
#include "store/vault.hpp"
#include "support/route_call.hpp"
#include "support/test_db.hpp"

namespace tavro::test {

// A browser's side of a subscription: its key pair and auth secret.
struct Browser {
  PKey key = p256_generate_key();
  std::vector<std::uint8_t> auth = random_bytes(16);
  std::string p256dh() const { return base64url_encode(p256_public_point(key.get())); }
  std::string auth_text() const { return base64url_encode(auth); }
};

inline constexpr std::int64_t kFixtureNow = 1'800'000'000;

inline Vault vault_of(std::uint8_t fill) {
  std::array<std::uint8_t, 32> key{};
  key.fill(fill);
  return *vault_from_key(key);
}

// A live state over a real database and server key, the push routes behind a stand-in session
// guard (everyone an administrator), a push service stand-in trusted through SSL_CERT_FILE and
// allowed although it listens on loopback, and a clock the test sets.
class PushFixture : public ::testing::Test {
 protected:
  static constexpr std::int64_t kNow = kFixtureNow;

  PushFixture() {
    ::setenv("SSL_CERT_FILE", push_.ca_file().c_str(), 1);
    ::setenv("PUSH_ALLOW_PRIVATE_TARGETS", "1", 1);
    ::unsetenv("VAPID_SUBJECT");
    state_.clock = Clock([n = now_] { return n->load(); });
    state_.pool = db_.connect(state_.clock);
    state_.vault = std::make_shared<Vault>(vault_of(7));
    const auto sign_in = [](Request& request, Guard) -> std::optional<Response> {
      request.current_user = CurrentUser{"u1", "ani@example.id", "Ani", Role::admin};
      return std::nullopt;
    };
    router_.set_guard(Guard::session_staff, sign_in);
    router_.set_guard(Guard::session_admin, sign_in);
    register_push_routes(router_, state_);
    router_.check_guards();
  }

  ~PushFixture() override {
    ::unsetenv("SSL_CERT_FILE");
    ::unsetenv("PUSH_ALLOW_PRIVATE_TARGETS");
  }

  Response call(const std::string& method, const std::string& target,
                const std::string& body = "") {
    return route_call(router_, method, target, body);
  }

  std::string subscribe_body(const Browser& browser, const std::string& endpoint,
                             const std::string& extra = "") {
    return R"({"endpoint":")" + endpoint + R"(","keys":{"p256dh":")" + browser.p256dh() +
           R"(","auth":")" + browser.auth_text() + R"("})" + extra + "}";
  }

  void set_now(std::int64_t t) { now_->store(t); }

  std::shared_ptr<std::atomic<std::int64_t>> now_ =
      std::make_shared<std::atomic<std::int64_t>>(kNow);
  FakePushService push_;
  TestDb db_;
  AppState state_;
  Router router_;
};

}  // namespace tavro::test
