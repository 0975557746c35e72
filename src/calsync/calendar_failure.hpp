#pragma once

#include <string>

#include <boost/system/result.hpp>

namespace tavro {

// Why a call to a calendar provider did not do its work: the Indonesian text stored as the
// link's `error`. Never carries a token or a provider's answer.
struct CalendarFailure {
  std::string text;
  friend bool operator==(const CalendarFailure&, const CalendarFailure&) = default;
};

[[noreturn]] void throw_exception_from_error(const CalendarFailure& e,
                                             const boost::source_location& loc);

template <class T>
using CalendarResult = boost::system::result<T, CalendarFailure>;

// A text result: spelled out, since a text could also make a failure.
inline CalendarResult<std::string> calendar_text(std::string text) {
  return {boost::system::in_place_value, std::move(text)};
}

}  // namespace tavro
