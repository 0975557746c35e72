/*
 * Sorts the store's lists that need no template: plain texts, weekday numbers, backup paths and
 * JSON backup entries. Each one uses std::stable_sort, so entries with equal keys keep their input
 * order.
 */
#include "store/orderings.hpp"

#include "platform/path_text.hpp"
#include "records/json_members.hpp"

namespace tavro {

namespace {

// Either separator ends a component, and empty components are dropped, so "a//b/" gives {"a","b"}.
// The views point into `path`, which must outlive them.
std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // `i` runs up to `size()` inclusive so that the last component is pushed too.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (i > start) parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

}  // namespace

void sort_strings_asc(std::vector<std::string>& texts) {
  std::stable_sort(texts.begin(), texts.end());
}

void sort_weekdays(std::vector<std::uint8_t>& days) { std::stable_sort(days.begin(), days.end()); }

bool less_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Kept as locals because the component views below point into these strings.
  const std::string sa = path_text(a);
  const std::string sb = path_text(b);
  const auto pa = path_components(sa);
  const auto pb = path_components(sb);
  // Example: "a/b" gives {"a","b"} and "a.b/c" gives {"a.b","c"}. Here "a" < "a.b", so "a/b" sorts
  // first, whereas a whole-text comparison ('/' after '.') would put "a.b/c" first.
  return std::lexicographical_compare(pa.begin(), pa.end(), pb.begin(), pb.end());
}

void sort_backup_paths(std::vector<std::filesystem::path>& paths) {
  std::stable_sort(paths.begin(), paths.end(), less_path);
}

void sort_backup_list_by_name_desc(std::vector<nlohmann::json>& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const nlohmann::json& a, const nlohmann::json& b) {
                     const auto na = json_text(json_member(a, "name"));
                     const auto nb = json_text(json_member(b, "name"));
                     // A missing name is never less, so it sorts after every named entry. Two
                     // missing names compare equal and keep their order.
                     if (!na) return false;
                     if (!nb) return true;
                     return *nb < *na;
                   });
}

void sort_json_available_first(std::vector<nlohmann::json>& entries) {
  const auto rank = [](const nlohmann::json& e) {
    // Anything `json_bool` gives no value for ranks like false.
    return json_bool(json_member(e, "available")).value_or(false) ? 0 : 1;
  };
  std::stable_sort(
      entries.begin(), entries.end(),
      [&](const nlohmann::json& a, const nlohmann::json& b) { return rank(a) < rank(b); });
}

}  // namespace tavro
