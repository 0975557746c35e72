// The fatal screen on a real terminal: colours and the Enter prompt appear only there.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "app_test_util.hpp"

namespace tavro::test {
namespace {

// Exit code stays -1 unless the child exited normally; output is every byte read from the
// terminal's master side, prompt included.
struct TerminalRun {
  int exit_code = -1;
  std::string output;
};

// Starts the program on a new pseudo-terminal (standard input, output and error), answers the
// Enter prompt when it appears and collects everything written.
TerminalRun run_on_terminal(const std::string& program, const std::vector<std::string>& args,
                            const std::vector<std::string>& env) {
  int master = -1;
  // The child gets the new terminal's slave side as its standard input, output and error; the
  // parent keeps `master` to read what it writes and to type into it.
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    // execve takes mutable char pointers, so argv and envp point into local string copies, each
    // list ending with nullptr; envp replaces the whole environment with just `env`.
    std::vector<std::string> storage{program};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_storage = env;
    std::vector<char*> envp;
    for (auto& s : env_storage) envp.push_back(s.data());
    envp.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    // Reached only if execve fails; _exit leaves the parent's copied stdio buffers and exit
    // handlers alone.
    _exit(127);
  }
  TerminalRun run;
  bool answered = false;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    // A 30-second silence or a poll error ends collection, so a hung child cannot stall the test
    // forever.
    if (poll(&p, 1, 30000) <= 0) break;
    char buffer[4096];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO once the child has closed the terminal
    run.output.append(buffer, static_cast<std::size_t>(n));
    // The prompt text stays in `output`, so `answered` keeps the Enter from being sent more than
    // once.
    if (!answered &&
        run.output.find("Tekan Enter untuk menutup jendela ini.") != std::string::npos) {
      (void)!write(master, "\n", 1);
      answered = true;
    }
  }
  int status = 0;
  // Reaped only after the read loop ends, so all output is collected first.
  waitpid(pid, &status, 0);
  close(master);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(Terminal, FatalScreenIsColouredAndWaitsForEnter) {
  test::TempDir root;
  auto program = test::copy_program_to(root.path());
  // The unknown option "--x" forces the fatal screen; no NO_COLOR is set, so colours are expected.
  auto run = run_on_terminal(program.string(), {"--x"}, {"PATH=/usr/bin:/bin", "TERM=xterm"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.output.find("   \x1b[1;31m\u2715\x1b[0m \x1b[1mTavro Meeting tidak dapat "
                            "dijalankan\x1b[0m"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("     Opsi tidak dikenal: --x"), std::string::npos);
  EXPECT_NE(run.output.find("     Tekan Enter untuk menutup jendela ini."), std::string::npos);
}

TEST(Terminal, NoColorKeepsTheScreenPlain) {
  test::TempDir root;
  auto program = test::copy_program_to(root.path());
  auto run =
      run_on_terminal(program.string(), {"--x"}, {"PATH=/usr/bin:/bin", "TERM=xterm", "NO_COLOR="});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Tavro Meeting tidak dapat dijalankan"), std::string::npos);
}

}  // namespace
}  // namespace tavro::test
