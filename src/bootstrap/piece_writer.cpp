#include "bootstrap/piece_writer.hpp"

namespace tavro {

namespace {

// Below this a piece costs more as a write of its own than as a copy.
constexpr std::size_t kShareFrom = 4096;

}  // namespace

void PieceWriter::add(std::shared_ptr<const void> owner, std::string_view bytes) {
  if (bytes.size() < kShareFrom) {
    text_ += bytes;
    return;
  }
  end_text();
  pieces_.push_back({std::move(owner), bytes});
}

std::size_t PieceWriter::mark() {
  end_text();
  return pieces_.size();
}

std::vector<BodyPiece> PieceWriter::finish() {
  end_text();
  return std::move(pieces_);
}

void PieceWriter::end_text() {
  if (text_.empty()) return;
  auto owned = std::make_shared<const std::string>(std::move(text_));
  text_.clear();
  pieces_.push_back({owned, *owned});
}

}  // namespace tavro
