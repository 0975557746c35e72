#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/json.hpp"
#include "records/word.hpp"

namespace tavro {

// The providers a calendar link may name, and the meetings it receives.
enum class CalendarProvider { google, microsoft };
template <>
struct WordTexts<CalendarProvider> {
  static constexpr std::array<std::string_view, 2> texts = {"google", "microsoft"};
};

enum class LinkScope { all, hosts };
template <>
struct WordTexts<LinkScope> {
  static constexpr std::array<std::string_view, 2> texts = {"all", "hosts"};
};

// A user's connected calendar (kind `cal_link`); `refresh_token` is sealed.
struct Link {
  std::string id;
  std::string user_id;
  std::string provider;  // google, microsoft
  std::string email;
  std::string refresh_token;
  std::string scope;  // all, hosts
  std::vector<std::string> host_ids;
  std::int64_t created_at = 0;
  std::int64_t last_sync = 0;
  std::string error;

  friend bool operator==(const Link&, const Link&) = default;
};

// The calendar event that stands for a meeting in a link's calendar (kind `cal_event`).
struct Mapping {
  std::string link_id;
  std::string meeting_id;
  std::string event_id;
  std::string hash;

  friend bool operator==(const Mapping&, const Mapping&) = default;
};

// Body of PATCH /api/calendar/{id}.
struct LinkPatch {
  std::string scope;
  std::vector<std::string> host_ids;
};

}  // namespace tavro
