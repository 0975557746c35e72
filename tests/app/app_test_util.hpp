#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/test_db.hpp"

namespace tavro::test {

using ::tavro::test::TempDir;

// Sets or unsets variables of this process for one scope and puts the old values back.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);

 private:
  void remember(const std::string& name);
  std::map<std::string, std::optional<std::string>> saved_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& text);
std::string golden(const std::string& name);

struct ProgramRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs `program` with `args` in `working_dir`, with exactly `env` as its environment (plus PATH),
// standard input from /dev/null and the two outputs captured.
ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::filesystem::path& working_dir,
                       const std::map<std::string, std::string>& env = {});

// The program under test copied into `folder` (so "beside the program" lands in a temp folder).
std::filesystem::path copy_program_to(const std::filesystem::path& folder);

// First-run setup of a serving program; gives the session cookie ("name=value").
std::string setup_cookie(std::uint16_t port);
// POST /api/meetings's body for an hour at 10:00 WIB `days` from today on the practice host
// "host-1", as the booking form sends it.
nlohmann::json practice_booking_body(const std::string& topic, int days,
                                     const std::string& idempotency_key);
// GET /api/bootstrap with that cookie, members kept in the order they came.
nlohmann::ordered_json bootstrap(std::uint16_t port, const std::string& cookie);

}  // namespace tavro::test
