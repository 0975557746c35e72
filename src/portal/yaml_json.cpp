/*
 * Converts a single YAML document to JSON with yaml-cpp, walking its nodes recursively into
 * arrays, objects and scalars. Untagged plain scalars, and scalars carrying the core null, bool,
 * int or float tag, are typed by resolve_plain_scalar; any other scalar stays a string. A parse
 * error, a document count other than one, or a node with no JSON form turns the whole result into
 * nothing rather than a partial value.
 */
#include "portal/yaml_json.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <regex>
#include <string>

#include <yaml-cpp/yaml.h>

namespace tavro {

namespace {

constexpr std::string_view kTagPrefix = "tag:yaml.org,2002:";

bool is_one_of(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (text == w) return true;
  }
  return false;
}

// Hex letters count only in base 16, in either case; an empty text is never all digits.
bool all_digits(std::string_view text, int base) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool digit = (c >= '0' && c <= '9' && c - '0' < base) ||
                       (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    if (!digit) return false;
  }
  return true;
}

// An integer of the given base; out of the 64-bit range it becomes the nearest double, as a
// JSON reader of the number would give.
nlohmann::json integer_value(std::string_view digits, int base, bool negative) {
  std::uint64_t magnitude = 0;
  auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  if (error == std::errc() && end == digits.data() + digits.size()) {
    if (!negative) {
      if (magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(magnitude);
      }
      return magnitude;
    }
    if (magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
      // The negation wraps through unsigned subtraction. A magnitude of 5 gives 2^64 - 5, which
      // reads back as -5, and a magnitude one past the int64 maximum gives the int64 minimum.
      return static_cast<std::int64_t>(0 - magnitude);
    }
  }
  // Reached when the digits do not fit 64 bits, or a negative value lies below the int64 minimum.
  // The digits, already checked for the base, are then folded into a double one at a time.
  double value = 0;
  for (char c : digits) {
    const int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    value = value * base + d;
  }
  return negative ? -value : value;
}

nlohmann::json float_value(std::string_view text) {
  const std::string s(text);
  return std::strtod(s.c_str(), nullptr);
}

nlohmann::json scalar_value(const YAML::Node& node) {
  const std::string& text = node.Scalar();
  const std::string& tag = node.Tag();
  if (tag == "?") return resolve_plain_scalar(text);
  if (tag.starts_with(kTagPrefix)) {
    const std::string_view kind = std::string_view(tag).substr(kTagPrefix.size());
    if (kind == "null" || kind == "bool" || kind == "int" || kind == "float") {
      nlohmann::json v = resolve_plain_scalar(text);
      // A float-tagged whole number becomes a double, so "!!float 3" yields 3.0 rather than the
      // integer 3; float-tagged text that is not a number stays a string.
      if (kind == "float" && v.is_number()) return v.get<double>();
      return v;
    }
  }
  return text;
}

std::optional<nlohmann::json> convert(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Null:
      return nlohmann::json(nullptr);
    case YAML::NodeType::Scalar:
      return scalar_value(node);
    case YAML::NodeType::Sequence: {
      nlohmann::json out = nlohmann::json::array();
      for (const auto& item : node) {
        auto value = convert(item);
        if (!value) return std::nullopt;
        out.push_back(std::move(*value));
      }
      return out;
    }
    case YAML::NodeType::Map: {
      nlohmann::json out = nlohmann::json::object();
      for (const auto& pair : node) {
        // Keys are texts in JSON; a key that is itself a collection has no JSON form.
        if (!pair.first.IsScalar()) return std::nullopt;
        auto value = convert(pair.second);
        if (!value) return std::nullopt;
        // A repeated key overwrites the earlier value, so the last one wins.
        out[pair.first.Scalar()] = std::move(*value);
      }
      return out;
    }
    case YAML::NodeType::Undefined:
      break;
  }
  return std::nullopt;
}

}  // namespace

nlohmann::json resolve_plain_scalar(std::string_view text) {
  // The tests run in order: nulls, booleans, 0o and 0x integers, signed decimals, decimal floats,
  // then the special float words. For example, "0x1F" gives 31, "-12" gives -12, "1e3" gives
  // 1000.0, and "yes" stays a string.
  if (is_one_of(text, {"", "~", "null", "Null", "NULL"})) return nullptr;
  if (is_one_of(text, {"true", "True", "TRUE"})) return true;
  if (is_one_of(text, {"false", "False", "FALSE"})) return false;
  if (text.starts_with("0o") && all_digits(text.substr(2), 8)) {
    return integer_value(text.substr(2), 8, false);
  }
  if (text.starts_with("0x") && all_digits(text.substr(2), 16)) {
    return integer_value(text.substr(2), 16, false);
  }
  {
    std::string_view digits = text;
    bool negative = false;
    // A lone sign leaves no digits, so "-" fails both the integer test and the float pattern and
    // ends as the string "-".
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
      negative = digits.front() == '-';
      digits.remove_prefix(1);
    }
    if (all_digits(digits, 10)) return integer_value(digits, 10, negative);
  }
  static const std::regex kFloat(R"([-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?)");
  if (std::regex_match(text.begin(), text.end(), kFloat)) return float_value(text);
  if (is_one_of(text, {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF"})) {
    return std::numeric_limits<double>::infinity();
  }
  if (is_one_of(text, {"-.inf", "-.Inf", "-.INF"})) return -std::numeric_limits<double>::infinity();
  if (is_one_of(text, {".nan", ".NaN", ".NAN"})) return std::numeric_limits<double>::quiet_NaN();
  return std::string(text);
}

std::optional<nlohmann::json> yaml_to_json(std::string_view text) {
  try {
    const std::vector<YAML::Node> docs = YAML::LoadAll(std::string(text));
    // Zero documents, or several in one stream, give nothing rather than the first document.
    if (docs.size() != 1) return std::nullopt;
    return convert(docs.front());
  } catch (const YAML::Exception&) {
    return std::nullopt;
  }
}

}  // namespace tavro
