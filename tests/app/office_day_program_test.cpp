// One office day with the real program, as the Windows program is checked under Wine too: a data
// folder whose name has letters beyond ASCII, the first-run set-up, a sign-in, a meeting booked in
// practice mode and carried through the operation queue, and the stop on Ctrl+C.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app_test_util.hpp"
#include "support/program_runner.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;

std::string session_of(const test::ClientResponse& answer) {
  auto cookie = answer.header("set-cookie").value_or("");
  return cookie.substr(0, cookie.find(';'));
}

TEST(OfficeDay, PracticeBookingThroughTheQueueInAFolderNamedBeyondAscii) {
  test::TempFolder root;
  // "Ruang Rapat Ü 会議" in UTF-8.
  const fs::path data = root.path() / "Ruang Rapat \xC3\x9C \xE4\xBC\x9A\xE8\xAD\xB0" / "data";
  test::ProgramOptions options;
  options.env["APP_MODE"] = "demo";
  options.env["TAVRO_DATA_DIR"] = data.string();
  test::ProgramUnderTest program(options);
  ASSERT_TRUE(program.wait_until_serving(std::chrono::seconds(60))) << program.err();
  EXPECT_NE(program.out().find("Siap digunakan (mode latihan)"), std::string::npos)
      << program.out();
  EXPECT_NE(program.out().find("Langkah pertama: buat akun administrator."), std::string::npos);

  test::setup_cookie(program.port());
  auto login = test::http_request(
      program.port(), "POST", "/api/auth/login", {{"Content-Type", "application/json"}},
      R"({"email":"admin@kantor.id","password":"rahasia-panjang-123"})");
  ASSERT_EQ(login.status, 200) << login.body;
  const std::string cookie = session_of(login);
  ASSERT_FALSE(cookie.empty());

  // 10:00 WIB, in three days.
  const auto body = test::practice_booking_body("Rapat anggaran \xC3\xBC", 3, "hari-kantor-1");
  auto booked =
      test::http_request(program.port(), "POST", "/api/meetings",
                         {{"Content-Type", "application/json"}, {"Cookie", cookie}}, body.dump());
  ASSERT_EQ(booked.status, 200) << booked.body;
  const auto answer = nlohmann::json::parse(booked.body);
  const auto id = answer["meeting_id"].get<std::string>();
  const auto operation_id = answer["operation_id"].get<std::string>();

  // The worker carries the booking's operation through the queue; practice mode answers it
  // without calling Zoom. The document reads meetings before operations, so one poll can catch
  // the operation done and the meeting from just before: wait for both.
  nlohmann::ordered_json operation;
  nlohmann::ordered_json meeting;
  for (int i = 0; i < 300; ++i) {
    auto doc = test::bootstrap(program.port(), cookie);
    for (const auto& o : doc["operations"]) {
      if (o["id"] == operation_id) operation = o;
    }
    for (const auto& m : doc["meetings"]) {
      if (m["id"] == id) meeting = m;
    }
    if (!operation.is_null() && operation["status"] == "succeeded" && !meeting.is_null() &&
        meeting["status"] == "confirmed") {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(operation.is_null());
  EXPECT_EQ(operation["status"], "succeeded") << operation;
  EXPECT_EQ(operation["payload"]["meeting_id"], id) << operation;
  EXPECT_EQ(meeting["status"], "confirmed") << meeting;
  EXPECT_EQ(meeting["topic"], "Rapat anggaran \xC3\xBC");

  EXPECT_EQ(program.stop(SIGINT), 0);
  EXPECT_TRUE(
      program.out().ends_with("\n   Tavro Meeting dihentikan. Jendela ini boleh ditutup.\n\n"))
      << program.out();
  // Everything the program keeps is in the folder it was given, under that very name.
  EXPECT_TRUE(fs::is_regular_file(data / "tavro.db"));
  EXPECT_TRUE(fs::is_regular_file(data / "tavro-secret.key"));
  EXPECT_TRUE(fs::is_regular_file(data / "tavro.db.lock"));
}

}  // namespace
}  // namespace tavro
