#include "store/orderings.hpp"

namespace tavro {

namespace {

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (i > start) parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

const std::string* text_member(const nlohmann::json& entry, const char* name) {
  if (!entry.is_object()) return nullptr;
  const auto it = entry.find(name);
  if (it == entry.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

}  // namespace

void sort_strings_asc(std::vector<std::string>& texts) {
  std::stable_sort(texts.begin(), texts.end());
}

void sort_weekdays(std::vector<std::uint8_t>& days) { std::stable_sort(days.begin(), days.end()); }

bool less_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::string sa = a.string();
  const std::string sb = b.string();
  const auto pa = path_components(sa);
  const auto pb = path_components(sb);
  return std::lexicographical_compare(pa.begin(), pa.end(), pb.begin(), pb.end());
}

void sort_backup_paths(std::vector<std::filesystem::path>& paths) {
  std::stable_sort(paths.begin(), paths.end(), less_path);
}

void sort_backup_list_by_name_desc(std::vector<nlohmann::json>& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const nlohmann::json& a, const nlohmann::json& b) {
                     const std::string* na = text_member(a, "name");
                     const std::string* nb = text_member(b, "name");
                     if (na == nullptr) return false;
                     if (nb == nullptr) return true;
                     return *nb < *na;
                   });
}

void sort_json_available_first(std::vector<nlohmann::json>& entries) {
  const auto rank = [](const nlohmann::json& e) {
    if (!e.is_object()) return 1;
    const auto it = e.find("available");
    return it != e.end() && it->is_boolean() && it->get<bool>() ? 0 : 1;
  };
  std::stable_sort(
      entries.begin(), entries.end(),
      [&](const nlohmann::json& a, const nlohmann::json& b) { return rank(a) < rank(b); });
}

}  // namespace tavro
