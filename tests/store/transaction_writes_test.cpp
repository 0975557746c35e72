// Whether a transaction may have written, told from its statements: what a COMMIT whose answer
// was lost may have saved.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/transaction_writes.hpp"

namespace tavro::test {
namespace {

TEST(TransactionWrites, AWriteCountsUntilTheTransactionEndsAndAReadOnlyOneNeverWrites) {
  struct Case {
    const char* name;
    std::vector<std::string> statements;
    bool wrote;
  };
  const Case cases[] = {
      {"reads alone", {"BEGIN", "SELECT set_config('lock_timeout',$1,true)", "SELECT 1"}, false},
      {"a write", {"BEGIN", "SELECT 1", "UPDATE scheduler_lock SET counter=counter+1"}, true},
      {"a writer's savepoints around its reads",
       {"BEGIN", "SAVEPOINT writer", "SELECT 1", "RELEASE SAVEPOINT writer"},
       false},
      // Undone to a savepoint, the write may still have taken locks or numbers: it counts.
      {"a write undone to a savepoint",
       {"BEGIN", "SAVEPOINT writer", "INSERT INTO items VALUES(1)", "ROLLBACK TO SAVEPOINT writer"},
       true},
      {"a WITH, which may carry a write", {"BEGIN", "WITH x AS (SELECT 1) SELECT * FROM x"}, true},
      {"a WITH in a read-only transaction",
       {"BEGIN READ ONLY", "WITH x AS (SELECT 1) SELECT * FROM x"},
       false},
      {"a setting", {"BEGIN", "SET LOCAL lock_timeout=1"}, false},
      {"after a rollback", {"BEGIN", "DELETE FROM items", "ROLLBACK", "BEGIN", "SELECT 1"}, false},
      {"after a commit, the next transaction begins afresh",
       {"BEGIN READ ONLY", "COMMIT", "BEGIN", "DELETE FROM items"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransactionWrites writes;
    for (const std::string& sql : c.statements) writes.note(sql);
    EXPECT_EQ(writes.wrote(), c.wrote);
  }
}

}  // namespace
}  // namespace tavro::test
