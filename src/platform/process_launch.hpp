#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tavro {

// Starts `program` (looked up on PATH) with `args`, never through a shell, and does not wait for
// it; the child is reaped in the background. The child's environment is ours without the names
// in `withheld_env`. Returns false when the process could not be started.
bool spawn_detached(const std::string& program, std::span<const std::string> args,
                    std::span<const std::string_view> withheld_env);

}  // namespace tavro
