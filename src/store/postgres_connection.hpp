#pragma once

#include <memory>
#include <string>

#include "store/db.hpp"

namespace tavro {

// Connects with a postgres:// or postgresql:// URL, giving up after `connect_timeout_seconds`.
DbResult<std::unique_ptr<DbConnection>> open_postgres(const std::string& url,
                                                      int connect_timeout_seconds);

}  // namespace tavro
