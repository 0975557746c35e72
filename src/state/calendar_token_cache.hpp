#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace tavro {

// A calendar provider's access token for one calendar link, kept until shortly before it ends.
struct CalendarToken {
  std::string access_token;
  std::int64_t expires_at = 0;
};

// Calendar link id -> its access token. The lock guards the map only; nobody holds it across a
// network or database wait. Lives in memory: a restart starts empty.
struct CalendarTokenCache {
  std::mutex mutex;
  std::map<std::string, CalendarToken> tokens;
};

}  // namespace tavro
