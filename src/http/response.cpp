/*
 * Builds answers from a status, a content-type field and a body held either as one string or as
 * borrowed pieces, and measures or flattens whichever body form an answer has. Size and text treat
 * both forms alike: body_size adds both lengths, and body_text copies bytes out of the pieces only
 * when there are any.
 */
#include "http/response.hpp"

namespace tavro {

Response json_response(std::uint16_t status, std::string json_text) {
  Response r;
  r.status = status;
  r.headers.add("content-type", std::string(kJsonType));
  r.body = std::move(json_text);
  return r;
}

Response json_response(std::uint16_t status, std::vector<BodyPiece> pieces) {
  Response r;
  r.status = status;
  r.headers.add("content-type", std::string(kJsonType));
  r.pieces = std::move(pieces);
  return r;
}

Response text_response(std::uint16_t status, std::string text) {
  Response r;
  r.status = status;
  r.headers.add("content-type", std::string(kPlainTextType));
  r.body = std::move(text);
  return r;
}

// Adds no content-type field and leaves both body forms empty, so body_size gives 0.
Response empty_response(std::uint16_t status) {
  Response r;
  r.status = status;
  return r;
}

std::size_t pieces_size(const std::vector<BodyPiece>& pieces) {
  std::size_t n = 0;
  for (const auto& piece : pieces) n += piece.bytes.size();
  return n;
}

std::size_t body_size(const Response& response) {
  return response.body.size() + pieces_size(response.pieces);
}

std::string join_pieces(const std::vector<BodyPiece>& pieces) {
  std::string out;
  out.reserve(pieces_size(pieces));
  for (const auto& piece : pieces) out += piece.bytes;
  return out;
}

std::string body_text(const Response& response) {
  return response.pieces.empty() ? response.body : join_pieces(response.pieces);
}

}  // namespace tavro
