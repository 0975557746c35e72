#include "app/commands.hpp"

// Stand-ins for the state builder and the three command bodies, which live in their own modules
// once the store and the server exist; this file goes away then.

namespace tavro {

Result<void> run_backup_command(const AppStatePtr&, const std::string&, const std::string&) {
  return ok();
}

Result<void> run_restore_command(const AppStatePtr&, const std::string&,
                                 const std::optional<std::string>&) {
  return ok();
}

}  // namespace tavro
