#pragma once

#include <string>
#include <string_view>

#include "core/api_error.hpp"
#include "store/pool.hpp"
#include "store/write_tx.hpp"

namespace tavro {

// The organisation's name as its stored profile gives it, "Kantor" while none is stored.
Result<std::string> organisation_name(Pool& pool);

// Renames the stored organisation profile (or a default one when none can be read), keeping its
// other members; first-run setup uses it inside its transaction.
Result<void> rename_organisation_tx(WriteTx& tx, std::string_view name);

// Whether single sign-on offers Google and Microsoft (enabled with a client id).
struct SsoOffer {
  bool google = false;
  bool microsoft = false;
};
Result<SsoOffer> sso_offer(Pool& pool);

}  // namespace tavro
