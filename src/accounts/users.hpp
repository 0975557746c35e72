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

// Every stored user in ascending id order, read on the pool outside any transaction.
Result<std::vector<User>> list_users(Pool& pool);
Result<std::vector<User>> list_users_tx(WriteTx& tx);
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
