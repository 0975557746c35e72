#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavro {

// True when the Zoom meeting's `agenda` holds a line that is exactly the booking reference line
// of `reference`. Lines end at a line feed (a carriage return right before it belongs to the
// break); nothing is trimmed or case-folded, so only the text this service wrote matches.
bool has_booking_reference(const nlohmann::json& zoom_meeting, std::string_view reference);

// Every reference whose line the Zoom meeting's `agenda` holds, in the order of the lines.
std::vector<std::string> booking_references(const nlohmann::json& zoom_meeting);

// The next Zoom meeting of `rest` that carries the reference line; `rest` then starts after it,
// so repeated calls yield every match in order. None once `rest` holds no further match.
const nlohmann::json* find_by_booking_reference(std::span<const nlohmann::json>& rest,
                                                std::string_view reference);

}  // namespace tavro
