#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tavro {

// Specialised once per word set: `texts`, indexed by the enumerator's value, each the exact
// text stored and answered.
template <class E>
struct WordTexts;

template <class E>
constexpr std::string_view word_text(E e) {
  return WordTexts<E>::texts[static_cast<std::size_t>(e)];
}

template <class E>
constexpr std::optional<E> word_from_text(std::string_view text) {
  const auto& texts = WordTexts<E>::texts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

// A status or kind word of a stored record, compared through its enum so a misspelt word does
// not compile. Records written by an older or newer program may hold a word outside the set:
// it is read as it is, matches no enumerator, and is written back byte for byte.
template <class E>
class Word {
 public:
  Word() = default;
  Word(E e) : value_(e) {}  // NOLINT: the enumerators are the word's natural spelling
  explicit Word(std::string_view text) : value_(word_from_text<E>(text)) {
    if (!value_) other_ = text;
  }

  std::optional<E> value() const { return value_; }
  std::string_view text() const { return value_ ? word_text(*value_) : std::string_view(other_); }

  friend bool operator==(const Word& a, E b) { return a.value_ == b; }
  friend bool operator==(const Word&, const Word&) = default;

 private:
  std::optional<E> value_;
  std::string other_;  // the stored text of a word outside the set
};

template <class E>
void to_json(nlohmann::json& j, const Word<E>& w) {
  j = std::string(w.text());
}

template <class E>
std::ostream& operator<<(std::ostream& os, const Word<E>& w) {
  return os << w.text();
}

}  // namespace tavro
