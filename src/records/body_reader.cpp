/*
 * Holds the non-template helpers behind read_body: the content-type test, the check that nothing
 * follows the JSON value, and the mapping of a reader failure to a 400 or 422 refusal.
 * throw_exception_from_error is the hook boost::system::result calls when a refusal is accessed as
 * a value. It turns the refusal into a std::runtime_error.
 */
#include "records/body_reader.hpp"

#include <stdexcept>

#include "records/json_reader.hpp"
#include "records/record_codec.hpp"

namespace tavro {

void throw_exception_from_error(const BodyRefusal& e, const boost::source_location&) {
  throw std::runtime_error("unexpected body refusal: " + e.text);
}

namespace {

bool is_token_space(char c) { return c == ' ' || c == '\t'; }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

bool is_json_content_type(std::string_view content_type) {
  // Only the media type before any parameters counts. Surrounding spaces and tabs are trimmed and
  // case is folded, so " Application/Problem+JSON ; charset=utf-8" becomes
  // "application/problem+json", whose subtype "problem+json" passes.
  std::string_view essence = content_type.substr(0, content_type.find(';'));
  while (!essence.empty() && is_token_space(essence.front())) essence.remove_prefix(1);
  while (!essence.empty() && is_token_space(essence.back())) essence.remove_suffix(1);
  std::string lower = ascii_lower(essence);
  auto slash = lower.find('/');
  if (slash == std::string::npos) return false;
  std::string_view type = std::string_view(lower).substr(0, slash);
  std::string_view subtype = std::string_view(lower).substr(slash + 1);
  if (type != "application" || subtype.empty()) return false;
  // The size check turns away a bare "+json" subtype, which is exactly five characters.
  return subtype == "json" || (subtype.size() > 5 && subtype.ends_with("+json"));
}

namespace detail {

bool finish_text(JsonReader& r) {
  if (r.peek_ws() == JsonReader::kEof) return true;
  return r.fail_peek("trailing characters");
}

BodyRefusal body_refusal(const JsonReader& r) {
  JsonError e = r.error();
  // A syntax failure yields 400 with the parser's message. A value that parsed but did not fit
  // yields 422, with the member path (when there is one) placed before the message.
  if (!r.failure_is_data()) {
    return BodyRefusal{400, "Failed to parse the request body as JSON: " + e.text()};
  }
  std::string text = "Failed to deserialize the JSON body into the target type: ";
  std::string path = r.path_text();
  if (!path.empty()) text += path + ": ";
  text += e.text();
  return BodyRefusal{422, std::move(text)};
}

}  // namespace detail

}  // namespace tavro
