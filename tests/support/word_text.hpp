#pragma once

#include <string_view>

#include "records/word.hpp"

namespace tavro {

// Tests state stored words as the text they expect to find; the program itself compares enums.
// Beside Word itself, so that the assertions find it by argument-dependent lookup.
template <class E>
bool operator==(const Word<E>& word, std::string_view text) {
  return word.text() == text;
}

}  // namespace tavro
