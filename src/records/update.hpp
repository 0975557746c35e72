#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records/json.hpp"

namespace tavro {

// The outcome of the last update check (kind `setting`, id `update`); no default record.
struct Status {
  std::int64_t checked_at = 0;
  std::string latest;
  bool newer = false;
  std::string notes;
  std::string release_url;
  std::string download_url;
  std::string sha256;
  std::string binary_sha256;
  std::string error;

  friend bool operator==(const Status&, const Status&) = default;
};

nlohmann::json update_status_to_value(const Status& status);

}  // namespace tavro
