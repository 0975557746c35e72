#pragma once

#include <cstdint>
#include <string_view>

#include "state/app_state.hpp"
#include "store/pool.hpp"
#include "store/vault.hpp"

namespace tavro {

// The few parts of the application state that sign-in uses, in one place.
inline Pool& state_pool(const AppState& state) { return *state.pool; }
inline const Vault& state_vault(const AppState& state) { return *state.vault; }
inline bool state_cookie_secure(const AppState& state) { return state.cookie_secure; }
inline std::int64_t state_now(const AppState& state) { return state.clock.now_unix(); }
inline std::string_view state_mode_word(const AppState& state) { return app_mode_word(state.mode); }

}  // namespace tavro
