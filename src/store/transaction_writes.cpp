/*
 * Watches each statement sent on a connection. BEGIN or START opens a new transaction and records
 * whether it is READ ONLY. COMMIT, END or a full ROLLBACK clears the record. Any other statement
 * not known to write nothing marks a write, unless the transaction is read-only.
 */
#include "store/transaction_writes.hpp"

#include "store/db.hpp"

namespace tavro {

namespace {

// `sql` begins with the keyword `word` (a whole word).
bool opens_with(std::string_view sql, std::string_view word) {
  // Only a following space ends the word, so "END TRANSACTION" matches "END" while "ENDS" and
  // "BEGIN;" do not match.
  return sql.starts_with(word) && (sql.size() == word.size() || sql[word.size()] == ' ');
}

}  // namespace

void TransactionWrites::note(std::string_view sql) {
  if (opens_with(sql, "BEGIN") || opens_with(sql, "START")) {
    read_only_ = sql.find("READ ONLY") != std::string_view::npos;
    wrote_ = false;
    return;
  }
  if (opens_with(sql, "COMMIT") || opens_with(sql, "END") ||
      (opens_with(sql, "ROLLBACK") && !sql.starts_with("ROLLBACK TO"))) {
    read_only_ = false;
    wrote_ = false;
    return;
  }
  const bool writes_nothing = is_plain_select(sql) || opens_with(sql, "SAVEPOINT") ||
                              opens_with(sql, "RELEASE") || sql.starts_with("ROLLBACK TO") ||
                              opens_with(sql, "SET") || opens_with(sql, "SHOW");
  // Once set, wrote_ stays true until the next begin or end.
  if (!writes_nothing && !read_only_) wrote_ = true;
}

}  // namespace tavro
