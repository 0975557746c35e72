/*
 * Runs real push deliveries to the fake push service, once through the subscription routes and
 * once through the notices job, and checks that each one arrived with a valid VAPID authorization.
 * keep stores each delivery's body along with the browser's private key, auth secret and expected
 * plaintext. write_out then saves that list for the outside decryption check. A test sets name_
 * before write_out, because it names the output file.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "push/push_notices.hpp"
#include "push/web_push.hpp"
#include "push_fixture.hpp"
#include "records/json.hpp"
#include "records/request.hpp"
#include "store/items.hpp"
#include "store/write_tx.hpp"

namespace tavro::test {
namespace {

using nlohmann::json;

// Real deliveries through the routes and the notices job. When TAVRO_PUSH_OUT names a folder
// (the CTest step before the http_ece check sets it), what the push service received is left
// there with the browser's keys and the payload it must decrypt to, for an implementation of
// aes128gcm that is not ours to read.
class EndToEndPush : public PushFixture {
 protected:
  void keep(const tavro::test::PushDelivery& d, const std::string& expected) {
    EXPECT_TRUE(d.vapid_valid) << d.vapid_problem;
    // The encrypted body and the private key are base64url text, so raw bytes survive as JSON
    // strings.
    kept_.push_back(json{{"body", base64url_encode(std::span(
                                      reinterpret_cast<const std::uint8_t*>(d.request.body.data()),
                                      d.request.body.size()))},
                         {"private_key", base64url_encode(p256_private_scalar(browser_.key.get()))},
                         {"auth", browser_.auth_text()},
                         {"expected", expected}});
  }

  // The file is written under a temp name that includes the pid and then renamed. A reader of the
  // folder sees either no file or a whole one, and parallel test processes never share a temp
  // name.
  void write_out() {
    const char* dir = std::getenv("TAVRO_PUSH_OUT");
    // Without the variable nothing is written, and the tests still check the VAPID header on their
    // own.
    if (dir == nullptr) return;
    std::filesystem::create_directories(dir);
    const auto path = std::filesystem::path(dir) / (name_ + ".json");
    const auto temp = path.string() + ".tmp" + std::to_string(::getpid());
    {
      std::ofstream out(temp, std::ios::binary);
      out << kept_.dump();
    }
    std::filesystem::rename(temp, path);
  }

  Browser browser_;
  json kept_ = json::array();
  std::string name_;
};

// The browser subscribes through the route; the test route must then cause exactly one push, whose
// plaintext is the fixed test notice.
TEST_F(EndToEndPush, TestNotificationThroughTheRoutes) {
  name_ = "test_notification";
  auto created =
      call("POST", "/api/push/subscriptions", subscribe_body(browser_, push_.endpoint()));
  ASSERT_EQ(created.status, 200) << created.body;
  std::string id = (*parse_json(created.body))["id"];
  auto r = call("POST", "/api/push/subscriptions/" + id + "/test");
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_EQ(push_.deliveries().size(), 1u);
  keep(
      push_.deliveries()[0],
      "{\"title\":\"Notifikasi Tavro Meeting aktif\",\"body\":\"Perangkat ini akan menerima "
      "pemberitahuan sesuai pilihan Anda.\",\"url\":\"/settings/notifications\",\"tag\":\"test\"}");
  write_out();
}

TEST_F(EndToEndPush, NoticeOfTheJobWithALineFeedAndNonAsciiText) {
  name_ = "request_notice";
  ASSERT_EQ(
      call("POST", "/api/push/subscriptions", subscribe_body(browser_, push_.endpoint())).status,
      200);
  // The request is written straight to the store as submitted, so the notices job finds it and
  // sends one push.
  RequestRecord request;
  request.id = "r1";
  request.status = RequestStatus::submitted;
  request.created_at = kNow;
  request.data.topic = "Évaluation — 日本語 \"kutip\"";
  request.data.division = "Keuangan";
  request.data.start_at = 1'700'000'000;
  request.data.end_at = 1'700'003'600;
  {
    auto tx = begin_write(*state_.pool);
    ASSERT_TRUE(put_item(*tx, "request", "r1", request));
    ASSERT_TRUE(tx->commit());
  }
  ASSERT_TRUE(send_push_notices(state_));
  ASSERT_EQ(push_.deliveries().size(), 1u);
  // The expected plaintext puts a newline between the topic and the division line and keeps the
  // non-ASCII topic and its quotes, so these must survive encryption unchanged.
  keep(push_.deliveries()[0],
       push_payload({"Permintaan meeting baru",
                     "Évaluation — 日本語 \"kutip\"\nKeuangan, 15/11 05:13\u201306:13 WIB",
                     "/requests", "request-r1", 86400}));
  write_out();
}

}  // namespace
}  // namespace tavro::test
