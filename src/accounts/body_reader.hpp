#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/response.hpp"

namespace tavro {

// Reads the small JSON bodies of the sign-in routes member by member. The first fault is kept as
// the plain-text refusal of the JSON body reader (400 for syntax, 422 for a body that does not
// fit); members are otherwise taken as given and undeclared ones ignored.
class BodyReader {
 public:
  explicit BodyReader(std::string_view body);

  std::string text(const char* name);                       // required text
  std::string text_or(const char* name, std::string dflt);  // optional text, null = default
  std::optional<std::string> opt_text(const char* name);    // optional text, null = none
  std::optional<bool> opt_bool(const char* name);
  std::optional<std::int64_t> opt_int(const char* name);
  std::vector<std::string> text_list(const char* name);  // required list of texts

  // The refusal, once every member has been asked for.
  std::optional<Response> refusal() const { return refusal_; }

 private:
  const nlohmann::json* member(const char* name, bool required);
  void unfit(std::string description);

  nlohmann::json value_;
  std::optional<Response> refusal_;
};

}  // namespace tavro
