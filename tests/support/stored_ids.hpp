#pragma once

#include <string>
#include <vector>

#include "store/items.hpp"

namespace tavro::test {

// Every body of the kind in ascending bytewise `id` order, for tests that look at what is stored.
template <class Source>
Result<std::vector<std::string>> item_bodies(Source& source, std::string_view kind) {
  auto rows = list_item_rows(source, kind);
  if (!rows) return rows.error();
  std::vector<std::string> out;
  for (auto& row : *rows) out.push_back(std::move(row.body));
  return out;
}

// The ids that stored bodies name, in their order, so that expected lists name ids only; a body
// that is not a JSON object with an id stands for itself.
inline std::vector<std::string> ids_of(const std::vector<std::string>& bodies) {
  std::vector<std::string> out;
  for (const auto& body : bodies) {
    auto value = decode_json_body(body);
    out.push_back(value && value->is_object() && value->contains("id") &&
                          value->at("id").is_string()
                      ? value->at("id").get<std::string>()
                      : body);
  }
  return out;
}

inline std::vector<std::string> ids_of(const std::vector<ItemText>& rows) {
  std::vector<std::string> bodies;
  for (const auto& row : rows) bodies.push_back(row.body);
  return ids_of(bodies);
}

}  // namespace tavro::test
