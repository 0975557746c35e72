#pragma once

#include <string_view>

namespace tavro {

// Whether the transaction under way on a connection may have written anything, told from the
// statements sent in it: the COMMIT of one that only read saves nothing, whatever became of its
// answer. A statement counts as a write unless it plainly is not (a plain SELECT, a setting,
// transaction control), or the transaction was begun READ ONLY, which the server holds it to.
class TransactionWrites {
 public:
  void note(std::string_view sql);
  bool wrote() const { return wrote_; }

 private:
  bool read_only_ = false;
  bool wrote_ = false;
};

}  // namespace tavro
