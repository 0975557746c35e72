#pragma once

#include <optional>
#include <string>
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
// that does not read fails the list.
Result<std::vector<User>> list_users(Pool& pool);
Result<std::vector<User>> list_users_tx(WriteTx& tx);

// A stored user row whose body does not read as a user.
struct UnreadableUser {
  std::string id;
  // The data error of reading it, which names the row.
  ApiError error;
  // The addresses a lenient read of the body finds as text in its top-level "email" members
  // (stored form), up to where the body stops reading as JSON. None when the body shows no
  // address, whatever its shape (cut before its address, not JSON, JSON without a text
  // "email"): such a row may then be any address's own.
  std::vector<std::string> emails;
};

// Every stored user row in ascending id order: the users whose record reads, and the rows that
// do not, each logged with its kind and id once while it stays as it is. One damaged row then
// shuts out that user alone: sign-in, the administrator's list and the changes of the others
// read past it.
struct UserRows {
  std::vector<User> users;
  std::vector<UnreadableUser> unreadable;
};
Result<UserRows> read_user_rows(Pool& pool);
Result<UserRows> read_user_rows_tx(WriteTx& tx);

// The unreadable row that may hold `email` (stored form), so that no second account is made for
// it while the row waits to be mended: the first whose body shows that address, or else the
// first that shows none, which might hold any. None when every unreadable row shows other
// addresses (or there is none).
struct AddressOfUnreadable {
  const UnreadableUser* row = nullptr;
  // The row shows this address; otherwise it cannot be told which address it holds.
  bool shown = false;
};
std::optional<AddressOfUnreadable> unreadable_row_holding(
    const std::vector<UnreadableUser>& unreadable, std::string_view email);

// The users that can sign in: those whose stored record reads (read_user_rows).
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
