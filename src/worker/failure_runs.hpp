#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavro {

// How often a failure that keeps repeating itself is written again.
inline constexpr std::int64_t kRepeatLogSeconds = 60;

// The failures of one worker job as the log sees them. A job that fails every cycle while the
// database is away would write lines without end: the first failure is written, the identical
// ones after it at most once a minute with their count, and the end of the run gets a line.
class FailureRun {
 public:
  // A failure at `now` (Unix seconds); `signature` tells identical failures apart. Gives the
  // number of failures the line to write stands for (1 for a new failure), or nothing when no
  // line is due.
  std::optional<std::int64_t> failed(std::string_view signature, std::int64_t now);
  // A success: gives the number of failures of the run it ends, or nothing when none was on.
  std::optional<std::int64_t> succeeded();

 private:
  std::string signature_;
  std::int64_t failures_ = 0;  // in the current run
  std::int64_t unwritten_ = 0;
  std::int64_t written_at_ = 0;
};

}  // namespace tavro
