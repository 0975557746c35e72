#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_folder.hpp"

namespace tavro::test {

struct ProgramOptions {
  std::vector<std::string> args;
  // Added to the program's environment; a nullopt value removes a default below.
  // Defaults: PATH, TAVRO_DATA_DIR (a temp folder), BIND_ADDR (127.0.0.1 and a free port),
  // TAVRO_NO_BROWSER=1, NO_COLOR=1.
  std::map<std::string, std::optional<std::string>> env;
};

// The real tavro-meeting program, started in a temp working folder with a temp data folder.
class ProgramUnderTest {
 public:
  // `stdin_text` is what the program reads on standard input; /dev/null when unset.
  explicit ProgramUnderTest(ProgramOptions options = {},
                            std::optional<std::string> stdin_text = std::nullopt);
  ~ProgramUnderTest();  // kills the program if it still runs
  ProgramUnderTest(const ProgramUnderTest&) = delete;
  ProgramUnderTest& operator=(const ProgramUnderTest&) = delete;

  // Polls GET /api/health (plain HTTP) until it answers 200, once the program has printed its
  // banner (it holds its port then); false when the program ended or the time ran out. A program
  // whose free port another process took first is started again on another port.
  bool wait_until_serving(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Sends the signal and waits for the exit code.
  int stop(int signal_number);
  // Waits for the program to end on its own; nullopt when it is still running after `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(30));
  bool running();

  std::uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  const std::filesystem::path& work_dir() const { return root_.path(); }
  std::string out() const;
  std::string err() const;

 private:
  void launch();

  TempFolder root_;
  std::filesystem::path data_dir_;
  std::vector<std::string> argv_text_;
  std::vector<std::string> env_text_;  // without BIND_ADDR where the port is the runner's
  std::filesystem::path stdin_path_;
  bool own_port_ = false;
  int launches_ = 0;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
};

// The program the tests start: the one this build made, or the file that TAVRO_TEST_PROGRAM
// names (the Windows program), started through the command in TAVRO_TEST_LAUNCHER (wine64).
std::filesystem::path program_path();
// The command line that starts `program` with `args`, the launcher first when one is set.
std::vector<std::string> launch_command(const std::filesystem::path& program,
                                        const std::vector<std::string>& args);
// The variables of the test's own environment that the launcher needs (Wine's, when one is set),
// as NAME=value entries for the started program's environment.
std::vector<std::string> launcher_environment();
// The signals that stop the program under test gracefully: SIGINT and SIGTERM; under Wine only
// SIGINT, which Wine hands to the program as Ctrl+C.
std::vector<int> graceful_stop_signals();
// A path of this machine as the program under test names it: unchanged, or under Wine as the
// drive Z: that Wine maps to the root folder ("Z:\tmp\x" for "/tmp/x").
std::string path_seen_by_program(const std::filesystem::path& path);
// The platform text of the program under test ("linux-x86_64", or TAVRO_TEST_PLATFORM).
std::string program_platform_text();

// A minimal HTTP/1.1 client over loopback for tests (one request per connection).
struct ClientResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::optional<std::string> header(std::string_view name) const;
};

ClientResponse http_request(std::uint16_t port, const std::string& method,
                            const std::string& target,
                            const std::vector<std::pair<std::string, std::string>>& headers = {},
                            const std::string& body = {});

// Sends raw bytes on a new loopback connection and reads until the server closes it (or
// `limit` passes without it closing). For the exact wire behaviour: keep-alive, partial heads.
std::string raw_exchange(std::uint16_t port, const std::string& bytes,
                         std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace tavro::test
