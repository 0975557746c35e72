#include "http/response.hpp"

namespace tavro {

Response json_response(std::uint16_t status, std::string json_text) {
  Response r;
  r.status = status;
  r.headers.add("content-type", std::string(kJsonType));
  r.body = std::move(json_text);
  return r;
}

Response text_response(std::uint16_t status, std::string text) {
  Response r;
  r.status = status;
  r.headers.add("content-type", std::string(kPlainTextType));
  r.body = std::move(text);
  return r;
}

Response empty_response(std::uint16_t status) {
  Response r;
  r.status = status;
  return r;
}

}  // namespace tavro
