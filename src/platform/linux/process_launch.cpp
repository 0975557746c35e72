#include "platform/process_launch.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>
#include <vector>

extern char** environ;

namespace tavro {
namespace {

bool withheld(std::string_view entry, std::span<const std::string_view> names) {
  for (auto name : names) {
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
      return true;
  }
  return false;
}

}  // namespace

bool spawn_detached(const std::string& program, std::span<const std::string> args,
                    std::span<const std::string_view> withheld_env) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  std::vector<char*> envp;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (!withheld(*e, withheld_env)) envp.push_back(*e);
  }
  envp.push_back(nullptr);

  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
    return false;
  // Nobody waits for the browser; a reaper thread keeps the finished child from lingering as a
  // zombie for the life of the service.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace tavro
