#include "accounts/users.hpp"

#include <algorithm>

#include "core/email_address.hpp"
#include "records/json.hpp"
#include "store/items.hpp"
#include "store/store_errors.hpp"

namespace tavro {
namespace {

// LIKE treats "%" and "_" as wildcards; escaped, the pattern matches the member literally.
std::string like_literal(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '%' || c == '_' || c == '!') out.push_back('!');
    out.push_back(c);
  }
  return out;
}

// Follows a body as far as it reads as JSON and keeps the text values of its top-level "email"
// members: a row cut short or mangled after its address still tells it.
class EmailFinder : public nlohmann::json::json_sax_t {
 public:
  std::vector<std::string> emails;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool string(string_t& text) override {
    if (email_next_) emails.push_back(normalize_email(text));
    return value();
  }
  bool key(string_t& name) override {
    email_next_ = depth_ == 1 && name == "email";
    return true;
  }
  bool start_object(std::size_t) override { return open(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override {
    return false;
  }

 private:
  bool value() {
    email_next_ = false;
    return true;
  }
  bool open() {
    email_next_ = false;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  bool email_next_ = false;
};

UnreadableUser unreadable_user(const ItemText& row, ApiError error) {
  EmailFinder finder;
  // Where the read stops does not matter: only an address the body shows tells whose row it is.
  nlohmann::json::sax_parse(row.body, &finder, nlohmann::json::input_format_t::json, false);
  return UnreadableUser{row.id, std::move(error), std::move(finder.emails)};
}

// The users of the rows that read and the rows that do not, each of those logged, naming it,
// once while it stays as it is.
Result<UserRows> user_rows(const Result<std::vector<ItemText>>& rows) {
  if (!rows) return rows.error();
  UserRows out;
  out.users.reserve(rows->size());
  for (const auto& row : *rows) {
    auto user = decode_item<User>(kKindOf<User>, row.id, row.body);
    if (!user) {
      log_error_cause(user.error());
      out.unreadable.push_back(unreadable_user(row, user.error()));
      continue;
    }
    out.users.push_back(std::move(*user));
  }
  return out;
}

Result<std::vector<User>> readable_users(const Result<std::vector<ItemText>>& rows) {
  auto read = user_rows(rows);
  if (!read) return read.error();
  return std::move(read->users);
}

constexpr std::string_view kAnyUserSql = "SELECT count(*) FROM items WHERE kind=$1";

Result<bool> counted(const DbResult<DbRows>& rows) {
  if (!rows) return storage_error(rows.error());
  if (rows->rows.empty()) return false;
  auto n = rows->rows.front().int64(0);
  if (!n) return storage_error(n.error());
  return *n > 0;
}

}  // namespace

Result<std::vector<User>> list_users(Pool& pool) { return list_items<User>(pool); }

Result<std::vector<User>> list_users_tx(WriteTx& tx) { return list_items<User>(tx); }

Result<UserRows> read_user_rows(Pool& pool) {
  return user_rows(list_item_rows(pool, kKindOf<User>));
}

Result<UserRows> read_user_rows_tx(WriteTx& tx) {
  return user_rows(list_item_rows(tx, kKindOf<User>));
}

std::optional<AddressOfUnreadable> unreadable_row_holding(
    const std::vector<UnreadableUser>& unreadable, std::string_view email) {
  // The row that shows the address is surely the one to mend, wherever it stands among rows
  // that tell no address.
  for (const UnreadableUser& u : unreadable) {
    if (std::find(u.emails.begin(), u.emails.end(), email) != u.emails.end()) {
      return AddressOfUnreadable{&u, true};
    }
  }
  for (const UnreadableUser& u : unreadable) {
    if (u.emails.empty()) return AddressOfUnreadable{&u, false};
  }
  return std::nullopt;
}

Result<std::vector<User>> sign_in_users(Pool& pool) {
  return readable_users(list_item_rows(pool, kKindOf<User>));
}

Result<std::vector<User>> sign_in_users_tx(WriteTx& tx) {
  return readable_users(list_item_rows(tx, kKindOf<User>));
}

Result<bool> any_user_stored(Pool& pool) { return counted(pool.run(kAnyUserSql, {kKindOf<User>})); }

Result<bool> any_user_stored_tx(WriteTx& tx) {
  return counted(tx.run(kAnyUserSql, {kKindOf<User>}));
}

Result<User> get_user(Pool& pool, std::string_view id) { return get_item<User>(pool, id); }

Result<User> get_user_tx(WriteTx& tx, std::string_view id) { return get_item<User>(tx, id); }

Result<void> put_user(WriteTx& tx, const User& user) { return put_item(tx, user.id, user); }

nlohmann::json user_identity_json(const User& user) {
  return {{"id", user.id}, {"email", user.email}, {"name", user.name}, {"role", user.role}};
}

nlohmann::json user_identity_json(const CurrentUser& user) {
  return {{"id", user.id}, {"email", user.email}, {"name", user.name}, {"role", user.role}};
}

nlohmann::json user_view_json(const User& user) {
  return {{"id", user.id},
          {"email", user.email},
          {"name", user.name},
          {"role", user.role},
          {"active", user.active},
          {"created_at", user.created_at},
          {"last_login", user.last_login},
          {"provider", user.provider},
          {"has_password", !user.password_hash.empty()}};
}

Result<void> delete_user_sessions(WriteTx& tx, std::string_view user_id) {
  // Login bodies are compact JSON, so the member appears as exactly this text. The wildcards of
  // LIKE are escaped, and the containment test repeats the match case-sensitively (SQLite's
  // LIKE folds ASCII case), so only this user's sessions go.
  std::string member = "\"user_id\":\"" + std::string(user_id) + "\"";
  std::string pattern = "%" + like_literal(member) + "%";
  std::string_view sql = tx.engine() == Engine::sqlite
                             ? "DELETE FROM items WHERE kind='login' AND body LIKE $1 ESCAPE '!' "
                               "AND instr(body, $2) > 0"
                             : "DELETE FROM items WHERE kind='login' AND body LIKE $1 ESCAPE '!' "
                               "AND strpos(body, $2) > 0";
  auto r =
      tx.run_on_item(kLoginKind, "", sql, {std::string_view(pattern), std::string_view(member)});
  if (!r) return storage_error(r.error());
  return ok();
}

}  // namespace tavro
