/*
 * Finds booking references in the agenda text of Zoom meeting JSON, line by line, against the line
 * format booking_reference_line produces. A lookup for one reference compares whole lines.
 * Collecting every reference uses the line built from an empty reference as a prefix and keeps
 * what follows it. Scanning a span moves the caller's span past each match.
 */
#include "worker/booking_reference.hpp"

#include <string>

#include "records/json_members.hpp"
#include "zoom/meeting_body.hpp"

namespace tavro {

namespace {

// Calls `visit` with each line of the agenda until it answers true; true when one did.
template <class Visit>
bool any_agenda_line(const nlohmann::json& zoom_meeting, Visit visit) {
  const nlohmann::json* agenda_value = json_member(zoom_meeting, "agenda");
  if (agenda_value == nullptr || !agenda_value->is_string()) return false;
  std::string_view rest = agenda_value->get_ref<const std::string&>();
  while (!rest.empty()) {
    auto feed = rest.find('\n');
    std::string_view line = rest.substr(0, feed);
    // Only a carriage return directly before a line feed is dropped; on a last line with no line
    // feed, a trailing carriage return stays and is compared.
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (visit(line)) return true;
    // An agenda ending in a line feed leaves rest empty, so no empty last line is visited.
    if (feed == std::string_view::npos) break;
    rest.remove_prefix(feed + 1);
  }
  return false;
}

}  // namespace

bool has_booking_reference(const nlohmann::json& zoom_meeting, std::string_view reference) {
  const std::string wanted = booking_reference_line(reference);
  return any_agenda_line(zoom_meeting, [&](std::string_view line) { return line == wanted; });
}

std::vector<std::string> booking_references(const nlohmann::json& zoom_meeting) {
  const std::string prefix = booking_reference_line("");
  std::vector<std::string> out;
  any_agenda_line(zoom_meeting, [&](std::string_view line) {
    if (line.starts_with(prefix)) out.emplace_back(line.substr(prefix.size()));
    // Answering false keeps the scan going through every line.
    return false;
  });
  return out;
}

const nlohmann::json* find_by_booking_reference(std::span<const nlohmann::json>& rest,
                                                std::string_view reference) {
  while (!rest.empty()) {
    const nlohmann::json* candidate = &rest.front();
    // The span moves on before the check, so the next call does not find the same match again.
    rest = rest.subspan(1);
    if (has_booking_reference(*candidate, reference)) return candidate;
  }
  return nullptr;
}

}  // namespace tavro
