#pragma once

#include <cstdint>
#include <string>

#include "http/headers.hpp"

namespace tavro {

inline constexpr std::string_view kJsonType = "application/json";
inline constexpr std::string_view kPlainTextType = "text/plain; charset=utf-8";

// One answer: status, header fields in order, and the whole body.
struct Response {
  std::uint16_t status = 200;
  Headers headers;
  std::string body;
};

// 200-style answer carrying a JSON text that the caller already wrote.
Response json_response(std::uint16_t status, std::string json_text);
Response text_response(std::uint16_t status, std::string text);
Response empty_response(std::uint16_t status);

}  // namespace tavro
