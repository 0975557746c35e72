// Memory of the process around a burst of 16 sign-ins at once (each Argon2 check takes 19 MiB):
// resident size idle, during and after the burst, with the hashing bound of the service, then
// once more without a bound for comparison. Goal: after the bounded burst, at most 2x idle.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "accounts/auth_routes.hpp"
#include "accounts/login_throttle.hpp"
#include "accounts/password_work.hpp"
#include "state/app_state.hpp"
#include "store/pool.hpp"
#include "store/vault.hpp"

namespace {

using namespace tavro;

double resident_mib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
         (1024.0 * 1024.0);
}

Request json_request(std::string path, std::string body) {
  Request r;
  r.method = "POST";
  r.target = path;
  r.path = std::move(path);
  r.body = std::move(body);
  r.headers.add("Content-Type", "application/json");
  return r;
}

// 16 sign-ins with the right password at once; gives the peak resident size seen meanwhile.
double burst(const AppState& state, LoginAttempts& attempts) {
  std::vector<std::thread> threads;
  std::atomic<bool> done = false;
  double peak = resident_mib();
  std::thread watch([&] {
    while (!done) {
      peak = std::max(peak, resident_mib());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&] {
      Request r = json_request("/api/auth/login",
                               R"({"email":"admin@kantor.id","password":"rahasia-123"})");
      (void)handle_login(state, attempts, r);
    });
  }
  for (auto& t : threads) t.join();
  done = true;
  watch.join();
  return peak;
}

}  // namespace

int main() {
  const auto dir =
      std::filesystem::temp_directory_path() / fmt::format("tavro-login-{}", ::getpid());
  std::filesystem::create_directories(dir);
  {
    AppState state;
    state.pool =
        connect_database(fmt::format("sqlite://{}?mode=rwc", (dir / "tavro.db").string())).value();
    std::vector<std::uint8_t> key(32, 0x5a);
    state.vault = std::make_shared<Vault>(vault_from_key(key).value());
    state.password_work = std::make_shared<PasswordWork>();
    LoginAttempts attempts;
    Request setup =
        json_request("/api/auth/setup",
                     R"({"name":"Admin","email":"admin@kantor.id","password":"rahasia-123"})");
    if (!handle_setup(state, setup)) return 1;

    const double idle = resident_mib();
    const double peak = burst(state, attempts);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double after = resident_mib();
    fmt::print(
        "16 sign-ins at once, {} at a time: RSS idle {:.1f} MiB, peak {:.1f} MiB, after "
        "{:.1f} MiB ({:.2f}x idle, goal <= 2)\n",
        state.password_work->slots(), idle, peak, after, after / idle);

    state.password_work.reset();
    const double peak_unbounded = burst(state, attempts);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    fmt::print("the same without a bound: peak {:.1f} MiB, after {:.1f} MiB\n", peak_unbounded,
               resident_mib());
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
