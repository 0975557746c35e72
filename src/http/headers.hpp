#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

// HTTP header fields in arrival order. Names compare without regard to ASCII case, as HTTP
// defines them; values are kept byte for byte.
struct HeaderField {
  std::string name;
  std::string value;
};

class Headers {
 public:
  // The first field of that name, as the readers and guards use it.
  std::optional<std::string_view> first(std::string_view name) const;
  bool has(std::string_view name) const { return first(name).has_value(); }
  void add(std::string name, std::string value);
  // Replaces every field of that name by one field at the place of the first.
  void set(std::string_view name, std::string value);
  void remove(std::string_view name);

  const std::vector<HeaderField>& fields() const { return fields_; }

 private:
  std::vector<HeaderField> fields_;
};

bool header_name_equals(std::string_view a, std::string_view b);

// A byte string that may stand as a header value: tabs and visible bytes, nothing below 0x20,
// no DEL.
bool is_valid_header_value(std::string_view value);

}  // namespace tavro
