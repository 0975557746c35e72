#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/headers.hpp"

namespace tavro {

inline constexpr std::string_view kJsonType = "application/json";
inline constexpr std::string_view kPlainTextType = "text/plain; charset=utf-8";

// Bytes of a body that stay where they are until the answer has gone out: a large text that
// many answers share (a cached document) is sent from its place instead of being copied into
// each answer. `owner` keeps `bytes` alive; a piece with no owner borrows them for the caller's
// own use only.
struct BodyPiece {
  std::shared_ptr<const void> owner;
  std::string_view bytes;
};

// One answer: status, header fields in order, and the whole body: `body`, or, when `pieces`
// holds any, those pieces one after another (and `body` stays empty).
struct Response {
  std::uint16_t status = 200;
  Headers headers;
  std::string body;
  std::vector<BodyPiece> pieces;
};

// 200-style answer carrying a JSON text that the caller already wrote.
Response json_response(std::uint16_t status, std::string json_text);
// The same for a JSON text in pieces, sent without being joined.
Response json_response(std::uint16_t status, std::vector<BodyPiece> pieces);
Response text_response(std::uint16_t status, std::string text);
Response empty_response(std::uint16_t status);

// The body's length and its bytes in one text, whichever form it has.
std::size_t body_size(const Response& response);
std::string body_text(const Response& response);
std::string join_pieces(const std::vector<BodyPiece>& pieces);
std::size_t pieces_size(const std::vector<BodyPiece>& pieces);

}  // namespace tavro
