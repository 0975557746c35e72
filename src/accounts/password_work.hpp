#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "core/api_error.hpp"
#include "state/app_state.hpp"

namespace tavro {

// Bounds the Argon2 work of the process. Each hash or check takes 19 MiB and a core for a
// while; unbounded, a burst of sign-ins takes every handler thread and hundreds of megabytes.
// Callers beyond the bound wait their turn, first come first served. The memory of each hash
// goes back to the system when it ends.
class PasswordWork {
 public:
  // Half the cores, at least 1 and at most 4.
  static std::size_t default_slots();

  explicit PasswordWork(std::size_t slots = default_slots());
  PasswordWork(const PasswordWork&) = delete;
  PasswordWork& operator=(const PasswordWork&) = delete;

  template <class F>
  auto run(F&& work) {
    Slot slot(*this);
    return work();
  }

  std::size_t slots() const { return slots_; }
  // Callers waiting for a slot now (for tests and diagnostics).
  std::size_t waiting() const;

 private:
  class Slot {
   public:
    explicit Slot(PasswordWork& owner);
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

   private:
    PasswordWork& owner_;
  };

  std::size_t slots_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::size_t running_ = 0;
  std::size_t next_ticket_ = 0;
  std::size_t serving_ = 0;
};

// The password functions run under the state's bound (unbounded when the state has none).
Result<std::string> hash_password(const AppState& state, std::string_view password);
bool verify_password(const AppState& state, std::string_view password, std::string_view stored);
void verify_against_placeholder(const AppState& state, std::string_view password);

}  // namespace tavro
