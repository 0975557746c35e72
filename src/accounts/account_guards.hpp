#pragma once

#include "http/router.hpp"
#include "state/app_state.hpp"

namespace tavro {

// Installs the session layer on the session guards and the token layer on the token guard.
void install_account_guards(Router& router, const AppState& state);

}  // namespace tavro
