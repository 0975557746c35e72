#include "accounts/password_work.hpp"

#include <algorithm>
#include <thread>

#include "accounts/password.hpp"
#include "platform/large_blocks.hpp"

namespace tavro {

std::size_t PasswordWork::default_slots() {
  const std::size_t cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores / 2, 1, 4);
}

// Each hash takes one 19 MiB block. Were such blocks kept in the allocator's per-thread arenas, a
// burst of sign-ins would leave the process hundreds of megabytes larger for good; mapped on
// their own, they go back to the system as each hash ends.
constexpr std::size_t kOwnMappingFrom = 1 << 20;

PasswordWork::PasswordWork(std::size_t slots) : slots_(std::max<std::size_t>(slots, 1)) {
  map_large_blocks_alone(kOwnMappingFrom);
}

std::size_t PasswordWork::waiting() const {
  std::lock_guard lock(mutex_);
  return next_ticket_ - serving_;
}

PasswordWork::Slot::Slot(PasswordWork& owner) : owner_(owner) {
  std::unique_lock lock(owner_.mutex_);
  const std::size_t ticket = owner_.next_ticket_++;
  owner_.cv_.wait(lock,
                  [&] { return owner_.serving_ == ticket && owner_.running_ < owner_.slots_; });
  ++owner_.serving_;
  ++owner_.running_;
  owner_.cv_.notify_all();
}

PasswordWork::Slot::~Slot() {
  {
    std::lock_guard lock(owner_.mutex_);
    --owner_.running_;
  }
  owner_.cv_.notify_all();
}

namespace {

template <class F>
auto bounded(const AppState& state, F&& work) {
  if (!state.password_work) return work();
  return state.password_work->run(std::forward<F>(work));
}

}  // namespace

Result<std::string> hash_password(const AppState& state, std::string_view password) {
  return bounded(state, [&] { return hash_password(password); });
}

bool verify_password(const AppState& state, std::string_view password, std::string_view stored) {
  return bounded(state, [&] { return verify_password(password, stored); });
}

void verify_against_placeholder(const AppState& state, std::string_view password) {
  bounded(state, [&] { verify_against_placeholder(password); });
}

}  // namespace tavro
