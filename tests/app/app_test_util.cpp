/*
 * Shared helpers for the end-to-end tests of the built program. ScopedEnv changes process
 * environment variables for one scope and restores them when destroyed. run_program spawns a
 * process with its output captured in temporary files and returns the exit code and both outputs.
 * The remaining helpers read and write files, load golden files from the source tree, copy the
 * program to a folder, and drive a serving program over HTTP through first-run setup, a booking
 * body and a bootstrap read.
 */
#include "app_test_util.hpp"

#include <gtest/gtest.h>

#include "support/program_runner.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tavro::test {

void ScopedEnv::remember(const std::string& name) {
  // Only the first value seen is saved, so several set or unset calls on one name still restore
  // the value it had before the scope.
  if (saved_.contains(name)) return;
  const char* v = std::getenv(name.c_str());
  // nullopt records that the variable was absent, so the destructor unsets it instead of setting
  // it to an empty value.
  saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
  remember(name);
  setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(const std::string& name) {
  remember(name);
  unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
}

std::string read_file(const std::filesystem::path& path) {
  // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string golden(const std::string& name) {
  // Golden files are read from the source tree, not the build folder, through TAVRO_SOURCE_DIR.
  return read_file(std::filesystem::path(TAVRO_SOURCE_DIR) / "tests/app/golden" / name);
}

ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::filesystem::path& working_dir,
                       const std::map<std::string, std::string>& env) {
  // Output goes to files in a temporary folder that are read only after the child has exited; the
  // folder and files go away when this function returns.
  TempDir capture;
  auto out_path = capture.path() / "out";
  auto err_path = capture.path() / "err";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptors 0, 1 and 2 are opened in the child: standard input reads /dev/null, and the two
  // outputs truncate their files.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());

  // argv points into storage's strings, so storage must stay alive until the spawn call returns.
  std::vector<std::string> storage = launch_command(program, args);
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_storage = launcher_environment();
  // PATH is added only when the caller gave none; the caller's entries follow the launcher's.
  if (!env.contains("PATH")) env_storage.push_back("PATH=/usr/bin:/bin");
  for (const auto& [k, v] : env) env_storage.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_storage) envp.push_back(s.data());
  envp.push_back(nullptr);

  ProgramRun run;
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  // The file actions are destroyed before a spawn failure throws, so they are released on both
  // paths.
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("posix_spawn failed");
  int status = 0;
  // waitpid is called again while it reports an error, such as an interruption by a signal.
  while (waitpid(pid, &status, 0) < 0) {
  }
  // A child ended by a signal reports -1.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = read_file(out_path);
  run.err = read_file(err_path);
  return run;
}

std::filesystem::path copy_program_to(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const auto program = program_path();
  // The copy is named tavro-meeting and keeps the original's extension (for example .exe),
  // overwriting an earlier copy.
  auto target = folder / ("tavro-meeting" + program.extension().string());
  std::filesystem::copy_file(program, target, std::filesystem::copy_options::overwrite_existing);
  return target;
}

std::string setup_cookie(std::uint16_t port) {
  auto setup = test::http_request(
      port, "POST", "/api/auth/setup", {{"Content-Type", "application/json"}},
      R"({"name":"Admin","email":"admin@kantor.id","password":"rahasia-panjang-123"})");
  EXPECT_EQ(setup.status, 200) << setup.body;
  auto cookie = setup.header("set-cookie").value_or("");
  // Only the part before the first ';' is kept: "sid=abc; Path=/; HttpOnly" gives "sid=abc"; a
  // missing header gives an empty string.
  return cookie.substr(0, cookie.find(';'));
}

nlohmann::json practice_booking_body(const std::string& topic, int days,
                                     const std::string& idempotency_key) {
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  // Midnight UTC of today plus `days`, then 3 hours: with now 100000 and days 3, (1+3)*86400+10800
  // gives 356400.
  const std::int64_t start = (now / 86400 + days) * 86400 + 3 * 3600;
  return {{"topic", topic},
          {"division", "Keuangan"},
          {"requester", "Admin"},
          {"contact", "admin@kantor.id"},
          {"pic", "Admin"},
          {"agenda", ""},
          {"host_id", "host-1"},
          {"start_at", start},
          {"end_at", start + 3600},
          {"participants", 12},
          {"start_method", "it"},
          {"waiting_room", false},
          {"alternative_host", ""},
          {"recording", "none"},
          {"mute_on_entry", true},
          {"custom_passcode", ""},
          {"idempotency_key", idempotency_key}};
}

nlohmann::ordered_json bootstrap(std::uint16_t port, const std::string& cookie) {
  auto answer = test::http_request(port, "GET", "/api/bootstrap", {{"Cookie", cookie}});
  EXPECT_EQ(answer.status, 200) << answer.body;
  return nlohmann::ordered_json::parse(answer.body);
}

}  // namespace tavro::test
