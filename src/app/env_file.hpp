#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavro {

using EnvEntries = std::vector<std::pair<std::string, std::string>>;

// Reads env-file text: NAME=value lines, blank lines and "#" comment lines, an optional
// "export " before the name. Values may be unquoted (ends at the line end or at " #", trailing
// blanks dropped), in single quotes (taken literally) or in double quotes (\n \t \r \" \\ \$
// escapes); quoted values may span lines. Reading stops at the first line it cannot read: the
// entries before it are returned, nothing after it.
EnvEntries parse_env_text(std::string_view text);

}  // namespace tavro
