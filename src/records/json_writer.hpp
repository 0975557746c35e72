#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavro {

// The one serializer behind both JSON forms, so texts and numbers always print alike.
void write_json_string(std::string& out, std::string_view text);
void write_json_i64(std::string& out, std::int64_t v);
void write_json_u64(std::string& out, std::uint64_t v);
void write_json_f64(std::string& out, double v);  // non-finite numbers have no JSON form: null
inline void write_json_bool(std::string& out, bool v) { out += v ? "true" : "false"; }

}  // namespace tavro
