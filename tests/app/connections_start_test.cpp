// The connections file and the stored connections at start, through the real program.
#include <csignal>
#include <fstream>

#include <gtest/gtest.h>

#include "app_test_util.hpp"
#include "support/program_runner.hpp"

namespace tavro::test {
namespace {

// Two different keys for SECRET_KEY across successive starts; only the fact that they differ
// matters.
constexpr std::string_view kKeyA =
    "0000000000000000000000000000000000000000000000000000000000000001";
constexpr std::string_view kKeyB =
    "0000000000000000000000000000000000000000000000000000000000000002";

struct StartRun {
  std::optional<int> exit_code;
  std::string out;
  std::string err;
};

class ConnectionsAtStart : public ::testing::Test {
 protected:
  // Every call writes the same path and overwrites the text before it, so a file has to be used
  // before the next call writes over it.
  std::string write_file(const std::string& text) {
    const auto path = dir_.path() / "zoom.json";
    std::ofstream(path) << text;
    return path.string();
  }

  test::ProgramOptions options(std::map<std::string, std::optional<std::string>> env) {
    test::ProgramOptions o;
    // emplace leaves a TAVRO_DATA_DIR that the caller supplied in place, so the shared "data"
    // folder is only a default.
    env.emplace("TAVRO_DATA_DIR", (dir_.path() / "data").string());
    o.env = std::move(env);
    return o;
  }

  // Starts the program and stops it once it serves; a start that fails ends on its own.
  StartRun start(std::map<std::string, std::optional<std::string>> env) {
    test::ProgramUnderTest program(options(std::move(env)));
    StartRun run;
    if (program.wait_until_serving()) {
      run.exit_code = program.stop(SIGINT);
    } else {
      // A program that never serves is expected to exit by itself, and its own code is what gets
      // recorded.
      run.exit_code = program.wait();
    }
    run.out = program.out();
    run.err = program.err();
    return run;
  }

  test::TempFolder dir_;
};

TEST_F(ConnectionsAtStart, RefusalsEndTheStartWithTheirTexts) {
  struct Case {
    std::string file;
    std::string mode;
    std::string text;
  };
  // The cases cover a placeholder client id, the same connection id used twice (refused in demo
  // mode too) and a host with capacity 0. Each one must end the start with code 1 and its text on
  // stderr.
  const std::vector<Case> cases = {
      {R"([{"id":"a","account_id":"x","client_id":"REPLACE_ME","client_secret":"s"}])", "live",
       "Invalid, placeholder, or duplicate Zoom connection configuration"},
      {R"([{"id":"a","account_id":"x","client_id":"c","client_secret":"s"},)"
       R"({"id":"a","account_id":"y","client_id":"d","client_secret":"s"}])",
       "demo", "Invalid, placeholder, or duplicate Zoom connection configuration"},
      {R"([{"id":"a","account_id":"x","client_id":"c","client_secret":"s","hosts":)"
       R"([{"id":"h","name":"H","email":"h@x.id","zoom_user_id":"u","capacity":0}]}])",
       "live", "Invalid or duplicate host configuration"},
  };
  for (const auto& c : cases) {
    // A database remembers its mode: each case gets a data folder of its own.
    const auto data = dir_.path() / ("data-" + c.mode + std::to_string(&c - cases.data()));
    auto run = start({{"ZOOM_CONNECTIONS_FILE", write_file(c.file)},
                      {"APP_MODE", c.mode},
                      {"TAVRO_DATA_DIR", data.string()}});
    EXPECT_EQ(run.exit_code, 1) << c.text;
    EXPECT_NE(run.err.find(c.text), std::string::npos) << run.err;
  }
}

TEST_F(ConnectionsAtStart, ChangedKeyMarksConnectionsAndStarts) {
  const std::string file =
      write_file(R"([{"id":"conn-a","account_id":"x","client_id":"cid-a","client_secret":"s"}])");
  // The first start seals the connection from the file under key A. No stored-credential message
  // appears yet.
  auto first = start({{"ZOOM_CONNECTIONS_FILE", file}, {"SECRET_KEY", std::string(kKeyA)}});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out.find("Kredensial Zoom tersimpan"), std::string::npos);

  // Without the file the stored record stays sealed under the old key.
  auto second = start({{"SECRET_KEY", std::string(kKeyB)}});
  ASSERT_EQ(second.exit_code, 0) << second.err;
  // The warning may go to either stream, so both are searched.
  const std::string all = second.out + second.err;
  const auto warning =
      all.find("Kredensial Zoom tersimpan tidak dapat dibuka dengan kunci saat ini");
  ASSERT_NE(warning, std::string::npos) << all;
  // Searching again from just past the first hit checks that the warning is printed once and that
  // no other stored-credential line follows it.
  EXPECT_EQ(all.find("Kredensial Zoom tersimpan", warning + 1), std::string::npos);
}

TEST_F(ConnectionsAtStart, LiveStartWritesTheFileHosts) {
  const std::string file = write_file(
      R"([{"id":"conn-a","account_id":"x","client_id":"cid-a","client_secret":"s","hosts":[)"
      R"({"id":"ruang-1","name":"Ruang Satu","email":"satu@kantor.id","zoom_user_id":"u1",)"
      R"("capacity":300,"color":"#123456"}]}])");
  // The host listed in the file has to show up in bootstrap with its connection id, its fields
  // kept as given and enabled set to true.
  test::ProgramUnderTest program(options({{"ZOOM_CONNECTIONS_FILE", file}}));
  ASSERT_TRUE(program.wait_until_serving()) << program.err();
  auto doc = test::bootstrap(program.port(), test::setup_cookie(program.port()));
  ASSERT_EQ(doc["hosts"].size(), 1u) << doc.dump();
  const auto& host = doc["hosts"][0];
  EXPECT_EQ(host["id"], "ruang-1");
  EXPECT_EQ(host["connection_id"], "conn-a");
  EXPECT_EQ(host["name"], "Ruang Satu");
  EXPECT_EQ(host["zoom_user_id"], "u1");
  EXPECT_EQ(host["capacity"], 300);
  EXPECT_EQ(host["color"], "#123456");
  EXPECT_EQ(host["enabled"], true);
}

}  // namespace
}  // namespace tavro::test
