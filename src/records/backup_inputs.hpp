#pragma once

#include <string>

#include "records/body_reader.hpp"
#include "records/json.hpp"

namespace tavro {

// Body of POST /api/backup; the password is used exactly as sent.
struct DownloadInput {
  std::string password;
};

// Body of POST /api/restore: the password (not used for an automatic file) and the whole file
// in Base64.
struct RestoreInput {
  std::string password;
  std::string data;
};

}  // namespace tavro
