// A stored record whose body no longer reads, met by the real program: the start refuses as
// before, and the requests that read it answer 500 "Format data tidak valid" as before, but each
// names the record's kind and id, on the console and in the log, so that the office can find
// the row to mend; the log names it once while its body stays as it is, not at every poll.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app_test_util.hpp"
#include "state/app_state.hpp"
#include "store/pool.hpp"
#include "support/damaged_item.hpp"
#include "support/program_runner.hpp"

namespace tavro::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kBadData = R"({"error":"Format data tidak valid"})";

std::size_t count_of(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class UnreadableRecord : public ::testing::Test {
 protected:
  ProgramOptions serve(bool practice) {
    ProgramOptions o;
    o.args = {"serve", "--no-browser"};
    o.env["TAVRO_DATA_DIR"] = data_.path().string();
    o.env["SECRET_KEY"] = std::string(63, '0') + "d";
    if (practice) o.env["APP_MODE"] = "demo";
    return o;
  }

  // The program's database, made by a first start of the program, for the test to damage.
  std::shared_ptr<Pool> first_start(bool practice) {
    {
      ProgramUnderTest program(serve(practice));
      EXPECT_TRUE(program.wait_until_serving(60s)) << program.err();
      EXPECT_EQ(program.stop(SIGINT), 0);
    }
    auto pool = connect_database("sqlite://" + (data_.path() / "tavro.db").string());
    EXPECT_TRUE(pool) << pool.error().text;
    return pool ? *pool : nullptr;
  }

  // A practice program serving a store it made, with its first administrator set up; the test
  // damages rows through `pool_`.
  void serve_with_admin() {
    pool_ = first_start(true);
    ASSERT_TRUE(pool_);
    program_ = std::make_unique<ProgramUnderTest>(serve(true));
    ASSERT_TRUE(program_->wait_until_serving(60s)) << program_->err();
    cookie_ = setup_cookie(program_->port());
    ASSERT_FALSE(cookie_.empty());
  }

  TempDir data_;
  std::shared_ptr<Pool> pool_;
  std::unique_ptr<ProgramUnderTest> program_;
  std::string cookie_;
};

TEST_F(UnreadableRecord, TheStartNamesTheHostRowItCannotRead) {
  for (const bool practice : {true, false}) {
    SCOPED_TRACE(practice ? "practice" : "live");
    auto pool = first_start(practice);
    ASSERT_TRUE(pool);
    damage_item(*pool, "host", "h-rusak", R"({"id":"h-rusak","name":)");
    pool.reset();

    ProgramUnderTest program(serve(practice));
    ASSERT_EQ(program.wait(60s), 1) << program.out() << program.err();
    // The refusal as it always was, then the record and what to do about it.
    EXPECT_NE(program.err().find("Tavro Meeting tidak dapat dijalankan"), std::string::npos);
    EXPECT_NE(program.err().find("Initialize: Format data tidak valid\n"
                                 "     Data tersimpan yang tidak terbaca: jenis \"host\", id "
                                 "\"h-rusak\".\n"
                                 "     Pulihkan dari cadangan, atau perbaiki atau hapus baris data "
                                 "itu di basis data, lalu jalankan lagi."),
              std::string::npos)
        << program.err();
    EXPECT_NE(program.out().find("ERROR data error kind=host id=h-rusak error=EOF while parsing"),
              std::string::npos)
        << program.out();
    std::filesystem::remove_all(data_.path());
  }
}

TEST_F(UnreadableRecord, TheLogNamesADamagedMeetingOnceWhileItStaysSo) {
  ASSERT_NO_FATAL_FAILURE(serve_with_admin());
  ProgramUnderTest& program = *program_;
  const std::string& cookie = cookie_;
  const std::vector<std::pair<std::string, std::string>> session = {
      {"Content-Type", "application/json"}, {"Cookie", cookie}};
  auto created = http_request(program.port(), "POST", "/api/tokens", session,
                              R"({"name":"Dasbor","scopes":["read"]})");
  ASSERT_EQ(created.status, 201) << created.body;
  const std::vector<std::pair<std::string, std::string>> bearer = {
      {"Authorization",
       "Bearer " + nlohmann::json::parse(created.body)["token"].get<std::string>()}};
  auto staff = [&] { return http_request(program.port(), "GET", "/api/bootstrap", session); };
  auto api = [&] { return http_request(program.port(), "GET", "/api/v1/meetings", bearer); };
  ASSERT_EQ(staff().status, 200);

  damage_item(*pool_, "meeting", "m-rusak", R"({"id":"m-rusak","topic":"Rapat"})");
  constexpr std::string_view kNamed = "ERROR data error kind=meeting id=m-rusak";
  for (int poll = 0; poll < 3; ++poll) {
    for (const auto& answer : {staff(), api()}) {
      EXPECT_EQ(answer.status, 500);
      EXPECT_EQ(answer.body, kBadData);
    }
  }
  EXPECT_EQ(count_of(program.out(), kNamed), 1u) << program.out();
  EXPECT_NE(program.out().find(std::string(kNamed) + " error=missing field `"), std::string::npos)
      << program.out();

  // Damaged otherwise: named again, once.
  damage_item(*pool_, "meeting", "m-rusak", "bukan json");
  for (int poll = 0; poll < 3; ++poll) EXPECT_EQ(staff().status, 500);
  EXPECT_EQ(count_of(program.out(), kNamed), 2u) << program.out();

  drop_item(*pool_, "meeting", "m-rusak");
  EXPECT_EQ(staff().status, 200);
  EXPECT_EQ(api().status, 200);
}

// One user row that no longer reads shuts out that user alone: the administrator and the others
// still sign in, the sign-in screen's state answers (and offers no first-run set-up), and the log
// names the row once. The administrator's user list names the row rather than hiding it, and the
// other accounts are added and changed as always; an address the row may hold gets no second
// account.
TEST_F(UnreadableRecord, ADamagedUserRowShutsOutThatUserAlone) {
  ASSERT_NO_FATAL_FAILURE(serve_with_admin());
  ProgramUnderTest& program = *program_;
  const std::string& cookie = cookie_;
  const std::vector<std::pair<std::string, std::string>> json = {
      {"Content-Type", "application/json"}};
  auto add_user = [&](const std::string& name, const std::string& email) {
    auto added = http_request(program.port(), "POST", "/api/users", {json[0], {"Cookie", cookie}},
                              nlohmann::json{{"name", name},
                                             {"email", email},
                                             {"role", "operator"},
                                             {"password", "sandi-operator-1"}}
                                  .dump());
    EXPECT_EQ(added.status, 200) << added.body;
    return added.status == 200 ? nlohmann::json::parse(added.body)["user"]["id"].get<std::string>()
                               : std::string();
  };
  const std::string damaged = add_user("Operator Rusak", "rusak@kantor.id");
  add_user("Operator Lain", "lain@kantor.id");
  damage_item(*pool_, "user", damaged, R"({"id":")" + damaged + R"(","email":)");

  auto sign_in = [&](const std::string& email, const std::string& password) {
    return http_request(program.port(), "POST", "/api/auth/login", json,
                        nlohmann::json{{"email", email}, {"password", password}}.dump());
  };
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(sign_in("admin@kantor.id", "rahasia-panjang-123").status, 200);
    EXPECT_EQ(sign_in("lain@kantor.id", "sandi-operator-1").status, 200);
    auto refused = sign_in("rusak@kantor.id", "sandi-operator-1");
    EXPECT_EQ(refused.status, 401) << refused.body;
    auto state = http_request(program.port(), "GET", "/api/auth/state", {});
    ASSERT_EQ(state.status, 200) << state.body;
    EXPECT_EQ(nlohmann::json::parse(state.body)["setup_required"], false);
  }
  auto list = http_request(program.port(), "GET", "/api/users", {{"Cookie", cookie}});
  ASSERT_EQ(list.status, 200) << list.body;
  const auto listed = nlohmann::json::parse(list.body);
  EXPECT_EQ(listed["unreadable"], nlohmann::json::array({{{"id", damaged}}}));
  std::vector<std::string> names;
  for (const auto& u : listed["users"]) names.push_back(u["name"].get<std::string>());
  EXPECT_EQ(names, (std::vector<std::string>{"Admin", "Operator Lain"})) << list.body;

  // Cut short before its address, the row might hold any: no one is added until it is mended.
  auto add = [&](const std::string& email) {
    return http_request(
        program.port(), "POST", "/api/users", {json[0], {"Cookie", cookie}},
        nlohmann::json{{"name", "Baru"}, {"email", email}, {"role", "requester"}}.dump());
  };
  auto untold = add("baru@kantor.id");
  EXPECT_EQ(untold.status, 409) << untold.body;
  EXPECT_NE(untold.body.find("data pengguna " + damaged + " tidak terbaca"), std::string::npos)
      << untold.body;
  // A leaving employee's account is closed as always.
  const std::string other = listed["users"][1]["id"];
  auto off = http_request(program.port(), "PATCH", "/api/users/" + other,
                          {json[0], {"Cookie", cookie}}, R"({"active":false})");
  EXPECT_EQ(off.status, 200) << off.body;
  EXPECT_EQ(sign_in("lain@kantor.id", "sandi-operator-1").status, 401);
  EXPECT_EQ(count_of(program.out(), "ERROR data error kind=user id=" + damaged), 1u)
      << program.out();

  // Damaged after its address: that address alone is refused.
  damage_item(*pool_, "user", damaged,
              R"({"id":")" + damaged + R"(","email":"rusak@kantor.id","name":"Operator Rusak",)");
  EXPECT_EQ(add("baru@kantor.id").status, 200);
  auto held = add("Rusak@kantor.id");
  EXPECT_EQ(held.status, 409) << held.body;
  EXPECT_NE(held.body.find("Email ini sudah terdaftar"), std::string::npos) << held.body;
  EXPECT_EQ(count_of(program.out(), "ERROR data error kind=user id=" + damaged), 2u)
      << program.out();
}

}  // namespace
}  // namespace tavro::test
