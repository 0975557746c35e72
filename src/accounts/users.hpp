#pragma once

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "http/request.hpp"
#include "records/user.hpp"
#include "store/pool.hpp"
#include "store/write_tx.hpp"

namespace tavro {

// Every stored user in ascending id order, read on the pool outside any transaction; one record
// that does not read fails the list, so that the administrator's list hides no account.
Result<std::vector<User>> list_users(Pool& pool);
Result<std::vector<User>> list_users_tx(WriteTx& tx);
// The users that can sign in: those whose stored record reads. A damaged row is left out, so
// that it shuts out that user alone (the administrator who can mend it still gets in), and
// logged with its kind and id, once while it stays as it is.
Result<std::vector<User>> sign_in_users(Pool& pool);
Result<std::vector<User>> sign_in_users_tx(WriteTx& tx);
// Whether any user is stored, whether its record reads or not: a damaged row must not make the
// service offer its first-run set-up to anyone.
Result<bool> any_user_stored(Pool& pool);
Result<bool> any_user_stored_tx(WriteTx& tx);
Result<User> get_user(Pool& pool, std::string_view id);
Result<User> get_user_tx(WriteTx& tx, std::string_view id);
Result<void> put_user(WriteTx& tx, const User& user);

// {id, email, name, role}.
nlohmann::json user_identity_json(const User& user);
nlohmann::json user_identity_json(const CurrentUser& user);

// The administrators' view; never carries the password hash.
nlohmann::json user_view_json(const User& user);

// Ends every login session of the user, in the caller's transaction.
Result<void> delete_user_sessions(WriteTx& tx, std::string_view user_id);

}  // namespace tavro
