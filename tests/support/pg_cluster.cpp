#include "support/pg_cluster.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/program_runner.hpp"

namespace tavro::test {

namespace fs = std::filesystem;

namespace {

// The newest installed server version's binaries, or empty.
std::string server_binaries() {
  const fs::path root = "/usr/lib/postgresql";
  std::error_code ec;
  int best = -1;
  std::string found;
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    const std::string name = entry.path().filename().string();
    char* end = nullptr;
    const long version = std::strtol(name.c_str(), &end, 10);
    if (end == name.c_str() || *end != '\0') continue;
    if (!fs::exists(entry.path() / "bin" / "pg_ctl") || version <= best) continue;
    best = static_cast<int>(version);
    found = (entry.path() / "bin").string();
  }
  return found;
}

// Whether the postgres user may enter `folder`, every folder on its path included.
bool postgres_may_enter(const fs::path& folder) {
  const std::string line = "runuser -u postgres -- test -x '" + folder.string() + "' 2>/dev/null";
  return std::system(line.c_str()) == 0;
}

// The folder that the cluster's own folder goes under: the temporary folder, unless the server
// runs as postgres (the test runs as root) and postgres may not enter it, as with a TMPDIR that is
// root's alone (what `mktemp -d` makes); the system's shared /tmp then.
fs::path cluster_parent() {
  const fs::path temp = fs::temp_directory_path();
  if (::geteuid() != 0 || postgres_may_enter(temp)) return temp;
  return "/tmp";
}

}  // namespace

ThrowawayCluster::ThrowawayCluster() : dir_(cluster_parent()) {
  bin_ = server_binaries();
  if (bin_.empty()) {
    failure_ = "no PostgreSQL server binaries under /usr/lib/postgresql";
    return;
  }
  // The cluster folder must belong to the user the server runs as.
  fs::path owned = dir_.path() / "pg";
  fs::create_directories(owned);
  if (::geteuid() == 0) {
    const passwd* pw = ::getpwnam("postgres");
    if (pw == nullptr) {
      failure_ = "running as root without a postgres user";
      return;
    }
    ::chmod(dir_.path().c_str(), 0755);
    if (::chown(owned.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
      failure_ = "cannot hand the cluster folder to postgres";
      return;
    }
    runner_ = "runuser -u postgres -- ";
  }
  cluster_ = (owned / "data").string();
  port_ = free_local_port();
  const std::string log = (owned / "server.log").string();
  if (!run("'" + bin_ + "/initdb' -D '" + cluster_ +
           "' -U postgres --auth=trust -E UTF8 --no-sync --no-instructions")) {
    failure_ = "initdb failed";
    return;
  }
  std::ofstream(cluster_ + "/postgresql.auto.conf", std::ios::app)
      << "port = " << port_ << "\nlisten_addresses = '127.0.0.1'\nunix_socket_directories = '"
      << owned.string()
      << "'\nfsync = off\nlogging_collector = off\n"
      // A few, for tests of a transaction prepared for two-phase commit and left open.
      << "max_prepared_transactions = 4\n"
      // What each statement read and wrote, for tests of what the program's statements cost.
      << "shared_preload_libraries = 'pg_stat_statements'\n";
  if (!run("'" + bin_ + "/pg_ctl' -D '" + cluster_ + "' -l '" + log + "' -w -t 60 start")) {
    failure_ = "the server did not start";
    return;
  }
  running_ = true;
}

ThrowawayCluster::~ThrowawayCluster() {
  if (running_) run("'" + bin_ + "/pg_ctl' -D '" + cluster_ + "' -m immediate -w stop");
}

std::string ThrowawayCluster::url() const {
  return "postgres://postgres@127.0.0.1:" + std::to_string(port_) + "/postgres";
}

bool ThrowawayCluster::restart_fast() {
  return run("'" + bin_ + "/pg_ctl' -D '" + cluster_ + "' -m fast -w -t 60 restart");
}

bool ThrowawayCluster::stop() {
  running_ = !run("'" + bin_ + "/pg_ctl' -D '" + cluster_ + "' -m fast -w -t 60 stop");
  return !running_;
}

bool ThrowawayCluster::start() {
  const std::string log = (fs::path(cluster_).parent_path() / "server.log").string();
  running_ = run("'" + bin_ + "/pg_ctl' -D '" + cluster_ + "' -l '" + log + "' -w -t 60 start");
  return running_;
}

bool ThrowawayCluster::run(const std::string& command) {
  // The server's own settings decide where it listens, not the PG* variables of a surrounding
  // test server; the output stays out of the test's.
  const std::string line = "cd / && env -u PGHOST -u PGPORT -u PGDATA -u PGUSER -u PGDATABASE " +
                           runner_ + command + " >/dev/null 2>&1";
  return std::system(line.c_str()) == 0;
}

}  // namespace tavro::test
