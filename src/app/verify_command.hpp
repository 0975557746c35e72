#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

struct VerifyOutcome {
  bool success = false;
  std::string message;
};

// Compares the program checksum with the official one: `argument` is a 64-digit checksum, a
// checksum file, or none (the sidecar file "tavro-meeting.sha256" beside the program).
VerifyOutcome run_verify_command(const std::optional<std::string>& argument);

// The same with the program checksum given (tests compare against a known value).
VerifyOutcome verify_against(const std::string& program_checksum,
                             const std::optional<std::string>& argument);

// The lower-cased checksums of a checksum text: per line, the first white-space-delimited token
// when it is 64 hex digits.
std::vector<std::string> listed_checksums(std::string_view text);

}  // namespace tavro
