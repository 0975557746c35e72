#include "worker/booking_reference.hpp"

#include <string>

#include "zoom/meeting_body.hpp"

namespace tavro {

bool has_booking_reference(const nlohmann::json& zoom_meeting, std::string_view reference) {
  if (!zoom_meeting.is_object()) return false;
  auto agenda_it = zoom_meeting.find("agenda");
  if (agenda_it == zoom_meeting.end() || !agenda_it->is_string()) return false;
  const std::string& agenda = agenda_it->get_ref<const std::string&>();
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
