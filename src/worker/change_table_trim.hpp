#pragma once

#include <optional>
#include <string>

#include "core/api_error.hpp"
#include "state/app_state.hpp"

namespace tavro {

// The worker's job that keeps the database's table of item changes to its window. While another
// session holds the table's note, or a lock on the table or the note, each pass skips the trim;
// the hold is logged once as it is first met, naming the holder, and once more when it has
// ended, not at every pass.
class ChangeTableTrim {
 public:
  Result<void> operator()(const AppState& state);

 private:
  // The hold last logged; none while nobody holds on.
  std::optional<std::string> held_by_;
};

}  // namespace tavro
