#pragma once

#include <string>

#include "support/test_db.hpp"

namespace tavro::test {

// A PostgreSQL server of the test's own: a fresh cluster from the installed server binaries in a
// temporary folder, listening on a free loopback port with trust authentication, so that a test
// can restart or stop it under a running program. Run as root, the server runs as the system's
// "postgres" user (the server refuses to run as root). Stopped and removed on destruction.
class ThrowawayCluster {
 public:
  ThrowawayCluster();
  ~ThrowawayCluster();
  ThrowawayCluster(const ThrowawayCluster&) = delete;
  ThrowawayCluster& operator=(const ThrowawayCluster&) = delete;

  // Empty when the server runs; else why it does not (no server binaries, a failed start).
  const std::string& failure() const { return failure_; }
  // The superuser's URL of the "postgres" database.
  std::string url() const;

  // Each waits until the server is up (or down) again; false when the command failed.
  bool restart_fast();
  bool stop();
  bool start();

 private:
  bool run(const std::string& command);

  TempDir dir_;
  std::string bin_;
  std::string cluster_;
  std::string runner_;
  int port_ = 0;
  bool running_ = false;
  std::string failure_;
};

}  // namespace tavro::test
