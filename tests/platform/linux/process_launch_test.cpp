/*
 * Checks that spawn_detached gives the child an environment without the withheld variables. cp
 * copies its own /proc/self/environ to a file so the test can read what the child inherited. It
 * also checks that a missing program makes the launch report failure and that program_file_path
 * names the running test binary.
 */
#include "platform/process_launch.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/program_path.hpp"

namespace tavro::test {
namespace {

TEST(ProcessLaunch, ChildEnvironmentWithholdsSecrets) {
  char pattern[] = "/tmp/tavro-launch-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  const auto copy = dir / "environ";

  // SECRET_KEY_EXTRA shares the SECRET_KEY prefix and must survive, so withholding matches whole
  // names only.
  setenv("SECRET_KEY", "rahasia", 1);
  setenv("DATABASE_URL", "postgres://u:p@h/db", 1);
  setenv("SECRET_KEY_EXTRA", "tetap", 1);
  // cp reads its own /proc/self/environ: the environment the child really got.
  const std::array<std::string, 2> args{"/proc/self/environ", copy.string()};
  const std::array<std::string_view, 2> withheld{"SECRET_KEY", "DATABASE_URL"};
  ASSERT_TRUE(spawn_detached("cp", args, withheld));
  // Unset straight after the launch, since the child's environment is already fixed, so the values
  // do not carry into later tests.
  unsetenv("SECRET_KEY");
  unsetenv("DATABASE_URL");
  unsetenv("SECRET_KEY_EXTRA");

  // The launch does not wait: poll until the copy is complete (environ ends with a NUL byte).
  std::string text;
  // Polls up to 600 times at 50 ms, about 30 seconds, reading the whole file again each time.
  for (int i = 0; i < 600 && (text.empty() || text.back() != '\0'); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(copy, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
  }
  std::filesystem::remove_all(dir);
  ASSERT_FALSE(text.empty());
  // The search includes '=rahasia', so the kept SECRET_KEY_EXTRA=tetap entry cannot match it.
  EXPECT_EQ(text.find("SECRET_KEY=rahasia"), std::string::npos);
  EXPECT_EQ(text.find("DATABASE_URL="), std::string::npos);
  EXPECT_NE(text.find("SECRET_KEY_EXTRA=tetap"), std::string::npos);
}

TEST(ProcessLaunch, MissingProgramIsReported) {
  const std::array<std::string, 1> args{"x"};
  EXPECT_FALSE(spawn_detached("tavro-tidak-ada-program", args, {}));
}

TEST(ProgramPath, NamesThisTestProgram) {
  std::error_code ec;
  auto path = program_file_path(ec);
  ASSERT_FALSE(ec);
  EXPECT_EQ(path.filename(), "test_platform");
}

}  // namespace
}  // namespace tavro::test
