/*
 * Reads a JSON request body for the sign-in routes one member at a time. The constructor parses
 * the body once and keeps it only if it is an object; otherwise it stores a 400 or 422 plain-text
 * refusal. Each accessor finds its member through member(), checks its JSON type and, on a
 * mismatch, records a 422 refusal through unfit(). Only the first refusal is kept, and once one
 * exists every accessor returns its empty value. Callers therefore read all members and then check
 * refusal().
 */
#include "accounts/body_reader.hpp"

#include <fmt/format.h>

namespace tavro {
namespace {

// Describes a value for refusal texts: true gives "boolean `true`", 3.5 gives "number 3.5", and a
// string keeps its JSON quotes, as in string "x".
std::string type_word(const nlohmann::json& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return fmt::format("boolean `{}`", v.get<bool>());
  if (v.is_number()) return fmt::format("number {}", v.dump());
  if (v.is_string()) return fmt::format("string {}", v.dump());
  if (v.is_array()) return "sequence";
  return "map";
}

}  // namespace

BodyReader::BodyReader(std::string_view body) {
  // With exceptions turned off, the parser returns a discarded value on bad syntax instead of
  // throwing.
  auto parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded()) {
    refusal_ = text_response(400, "Failed to parse the request body as JSON: invalid JSON");
    return;
  }
  // Valid JSON that is not an object, such as [1], is refused with 422 and "invalid type:
  // sequence, expected a map".
  if (!parsed.is_object()) {
    refusal_ = text_response(
        422, fmt::format("Failed to deserialize the JSON body into the target type: invalid type: "
                         "{}, expected a map",
                         type_word(parsed)));
    return;
  }
  value_ = std::move(parsed);
}

void BodyReader::unfit(std::string description) {
  // Later faults are dropped, so the message names the first one.
  if (refusal_) return;
  refusal_ = text_response(
      422, "Failed to deserialize the JSON body into the target type: " + std::move(description));
}

const nlohmann::json* BodyReader::member(const char* name, bool required) {
  // After a refusal nothing more is looked up, so value_ is never read when parsing failed.
  if (refusal_) return nullptr;
  auto it = value_.find(name);
  if (it == value_.end()) {
    // Only required members produce a missing-field fault; absent optional ones just give nullptr.
    if (required) unfit(fmt::format("missing field `{}`", name));
    return nullptr;
  }
  return &*it;
}

std::string BodyReader::text(const char* name) {
  const nlohmann::json* v = member(name, true);
  if (v == nullptr) return {};
  if (!v->is_string()) {
    unfit(fmt::format("{}: invalid type: {}, expected a string", name, type_word(*v)));
    return {};
  }
  return v->get<std::string>();
}

// A missing or null member gives dflt, and a member of another type records a fault and also gives
// dflt.
std::string BodyReader::text_or(const char* name, std::string dflt) {
  auto v = opt_text(name);
  return v ? *v : std::move(dflt);
}

std::optional<std::string> BodyReader::opt_text(const char* name) {
  const nlohmann::json* v = member(name, false);
  // A null member is treated like an absent one.
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_string()) {
    unfit(fmt::format("{}: invalid type: {}, expected a string", name, type_word(*v)));
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::optional<bool> BodyReader::opt_bool(const char* name) {
  const nlohmann::json* v = member(name, false);
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_boolean()) {
    unfit(fmt::format("{}: invalid type: {}, expected a boolean", name, type_word(*v)));
    return std::nullopt;
  }
  return v->get<bool>();
}

std::optional<std::int64_t> BodyReader::opt_int(const char* name) {
  const nlohmann::json* v = member(name, false);
  if (v == nullptr || v->is_null()) return std::nullopt;
  // Floats are refused, and so are unsigned values above INT64_MAX. For example,
  // 9223372036854775808 is parsed as unsigned and refused, while 9223372036854775807 is read.
  if (!v->is_number_integer() ||
      (v->is_number_unsigned() &&
       v->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))) {
    unfit(fmt::format("{}: invalid type: {}, expected i64", name, type_word(*v)));
    return std::nullopt;
  }
  return v->get<std::int64_t>();
}

std::vector<std::string> BodyReader::text_list(const char* name) {
  const nlohmann::json* v = member(name, true);
  std::vector<std::string> out;
  if (v == nullptr) return out;
  if (!v->is_array()) {
    unfit(fmt::format("{}: invalid type: {}, expected a sequence", name, type_word(*v)));
    return out;
  }
  // One non-string element refuses the whole list and discards the elements read so far.
  for (const auto& e : *v) {
    if (!e.is_string()) {
      unfit(fmt::format("{}: invalid type: {}, expected a string", name, type_word(e)));
      return {};
    }
    out.push_back(e.get<std::string>());
  }
  return out;
}

}  // namespace tavro
