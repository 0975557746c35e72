// What the private files and the stop requests are on Linux: file modes and signals.
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "../platform_folder.hpp"
#include "platform/private_files.hpp"
#include "platform/stop_requests.hpp"

namespace tavro {
namespace {

// Returns only the permission bits, or 0 when stat fails, so a missing path cannot match 0700 or
// 0600.
unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

TEST(PlatformPrivateLinux, FolderIs0700AndFilesAre0600) {
  test::PlatformFolder root;
  const auto folder = root.path() / "data";
  std::filesystem::create_directories(folder);
  // std::nullopt means success for all three helpers; a value would hold the error.
  ASSERT_EQ(make_folder_private(folder), std::nullopt);
  EXPECT_EQ(mode_of(folder), 0700u);
  ASSERT_EQ(create_private_file(folder / "tavro.db"), std::nullopt);
  EXPECT_EQ(mode_of(folder / "tavro.db"), 0600u);
  ASSERT_EQ(write_new_private_file(folder / "tavro-secret.key", "k\n"), std::nullopt);
  EXPECT_EQ(mode_of(folder / "tavro-secret.key"), 0600u);
}

TEST(PlatformStopRequestsLinux, InterruptAndTerminateCallOnceThenDefaultsComeBack) {
  for (int sig : {SIGINT, SIGTERM}) {
    std::atomic<int> calls{0};
    {
      // The signal is raised twice while the handler object lives. The loop then waits up to 500 ×
      // 10 ms, or 5 seconds, for the first call.
      StopRequests requests([&calls] { ++calls; });
      ::raise(sig);
      ::raise(sig);
      for (int i = 0; i < 500 && calls == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Checked after the scope has ended: exactly one call was made, and the default handling is
    // back in place.
    EXPECT_EQ(calls, 1) << sig;
    struct sigaction now {};
    ::sigaction(sig, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << sig;
  }
}

}  // namespace
}  // namespace tavro
