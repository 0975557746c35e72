#include "worker/booking_reference.hpp"

#include <string>

#include "zoom/meeting_body.hpp"
#include "zoom/zoom_json.hpp"

namespace tavro {

bool has_booking_reference(const nlohmann::json& zoom_meeting, std::string_view reference) {
  const nlohmann::json* agenda_value = json_member(zoom_meeting, "agenda");
  if (agenda_value == nullptr || !agenda_value->is_string()) return false;
  const std::string& agenda = agenda_value->get_ref<const std::string&>();
  const std::string wanted = booking_reference_line(reference);

  std::string_view rest = agenda;
  while (!rest.empty()) {
    auto feed = rest.find('\n');
    std::string_view line = rest.substr(0, feed);
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line == wanted) return true;
    if (feed == std::string_view::npos) break;
    rest.remove_prefix(feed + 1);
  }
  return false;
}

const nlohmann::json* find_by_booking_reference(std::span<const nlohmann::json>& rest,
                                                std::string_view reference) {
  while (!rest.empty()) {
    const nlohmann::json* candidate = &rest.front();
    rest = rest.subspan(1);
    if (has_booking_reference(*candidate, reference)) return candidate;
  }
  return nullptr;
}

}  // namespace tavro
