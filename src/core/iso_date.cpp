#include "core/iso_date.hpp"

namespace tavro {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// ASCII white space only: these texts are ISO dates typed into a form.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

void skip_space(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && is_space(text[pos])) ++pos;
}

// Reads between min_digits and max_digits decimal digits; the value saturates far above any
// valid field so long digit runs still fail the range checks.
std::optional<std::int64_t> read_number(std::string_view text, std::size_t& pos,
                                        std::size_t min_digits, std::size_t max_digits) {
  std::size_t digits = 0;
  std::int64_t value = 0;
  while (pos < text.size() && is_digit(text[pos]) && digits < max_digits) {
    if (value < 1'000'000'000) value = value * 10 + (text[pos] - '0');
    ++pos;
    ++digits;
  }
  if (digits < min_digits) return std::nullopt;
  return value;
}

}  // namespace

std::optional<CivilDate> parse_iso_date(std::string_view text) {
  std::size_t pos = 0;
  skip_space(text, pos);
  std::int64_t year = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const bool negative = text[pos] == '-';
    ++pos;
    auto value = read_number(text, pos, 1, std::string_view::npos);
    if (!value) return std::nullopt;
    year = negative ? -*value : *value;
  } else {
    auto value = read_number(text, pos, 1, 4);
    if (!value) return std::nullopt;
    year = *value;
  }
  if (pos >= text.size() || text[pos] != '-') return std::nullopt;
  ++pos;
  skip_space(text, pos);
  auto month = read_number(text, pos, 1, 2);
  if (!month) return std::nullopt;
  if (pos >= text.size() || text[pos] != '-') return std::nullopt;
  ++pos;
  skip_space(text, pos);
  auto day = read_number(text, pos, 1, 2);
  if (!day || pos != text.size()) return std::nullopt;
  if (year < kMinIsoDateYear || year > kMaxIsoDateYear) return std::nullopt;
  if (!is_valid_civil_date(year, static_cast<unsigned>(*month), static_cast<unsigned>(*day))) {
    return std::nullopt;
  }
  return CivilDate{year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)};
}

}  // namespace tavro
