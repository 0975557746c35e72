#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "accounts/login_throttle.hpp"
#include "http/request.hpp"
#include "http/response.hpp"
#include "state/app_state.hpp"
#include "store/vault.hpp"
#include "support/test_db.hpp"

namespace tavro::test {

// A fresh database with an application state over it and a clock the test moves by hand.
class AccountFixture {
 public:
  AccountFixture();

  AppState state;
  LoginAttempts attempts;
  std::shared_ptr<std::atomic<std::int64_t>> now =
      std::make_shared<std::atomic<std::int64_t>>(1'800'000'000);

  void advance(std::int64_t seconds) { *now += seconds; }

  // A request as the router hands it to a handler.
  static Request request(std::string method, std::string path, std::string body = "",
                         std::string cookie = "");

  // The "qx_session=<token>" part of a Set-Cookie value.
  static std::string cookie_pair(const Response& response);

  // Runs first-run setup for admin@kantor.id and gives its cookie pair.
  std::string setup_admin(std::string password = "rahasia-123");

  // Stores enabled SMTP settings so that recovery is offered and mail is queued.
  void enable_smtp();

  // Adds a user through the administrators' route, signed in as `admin_cookie`.
  std::string create_user(const std::string& admin_cookie, const std::string& email,
                          const std::string& role, const std::string& password = "sandi-baru-1");

  std::string login(const std::string& email, const std::string& password);

 private:
  TestDb db_;
};

nlohmann::json body_json(const Response& response);

// A handler's result as the router answers it: its response, or its failure's error answer.
Response answer(Result<Response> r);

}  // namespace tavro::test
