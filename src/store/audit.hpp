#pragma once

#include <string_view>

#include "core/api_error.hpp"
#include "store/acting_user.hpp"
#include "store/write_tx.hpp"

namespace tavro {

// Adds one entry (kind `audit`, a new UUID as id, the transaction clock's time) in the caller's
// transaction, so the entry exists exactly when the change it describes is committed.
Result<void> insert_audit_entry(WriteTx& tx, std::string_view action, std::string_view detail,
                                std::string_view actor);

// insert_audit_entry with the acting user's text as actor.
Result<void> append_audit(WriteTx& tx, const ActingUser& actor, std::string_view action,
                          std::string_view detail);

}  // namespace tavro
