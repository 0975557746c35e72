#pragma once

#include <string>
#include <vector>

#include "store/items.hpp"

namespace tavro {

// The records of bodies found by a named lookup, in the lookup's order; the first body that does
// not decode fails the whole list, as in list_items.
template <class T>
Result<std::vector<T>> decode_bodies(const Result<std::vector<std::string>>& bodies) {
  if (!bodies) return bodies.error();
  std::vector<T> out;
  out.reserve(bodies->size());
  for (const auto& body : *bodies) {
    auto value = decode_body<T>(body);
    if (!value) return value.error();
    out.push_back(std::move(*value));
  }
  return out;
}

}  // namespace tavro
