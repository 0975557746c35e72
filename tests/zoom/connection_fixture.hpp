#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "store/vault.hpp"
#include "support/test_db.hpp"
#include "zoom/zoom_fixture.hpp"

namespace tavro::test {

inline Vault test_vault(std::uint8_t fill) {
  std::array<std::uint8_t, 32> key{};
  key.fill(fill);
  return *vault_from_key(key);
}

// A Zoom fixture over a real database and a server key, with an empty registry.
struct ConnectionFixture : ZoomFixture {
  tavro::test::TestDb db;

  ConnectionFixture() {
    state.pool = db.connect(state.clock);
    state.vault = std::make_shared<Vault>(test_vault(7));
    std::unique_lock lock(state.zoom->registry.mutex);
    state.zoom->registry.connections.clear();
  }
};

}  // namespace tavro::test
