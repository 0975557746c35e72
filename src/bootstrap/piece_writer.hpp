#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/response.hpp"

namespace tavro {

// Writes a text as pieces: short stretches are gathered into texts of the writer's own, long
// ones that other texts already hold are added where they lie, shared rather than copied. Few
// pieces go out as few writes; shared ones cost no copy.
class PieceWriter {
 public:
  // The text being gathered: append to it.
  std::string& text() { return text_; }
  // Adds `bytes`, kept alive by `owner`: shared when long, copied into the text when short.
  void add(std::shared_ptr<const void> owner, std::string_view bytes);
  // Ends the text gathered so far and gives the index of the next piece: where an answer puts a
  // piece of its own.
  std::size_t mark();
  std::vector<BodyPiece> finish();

 private:
  void end_text();

  std::string text_;
  std::vector<BodyPiece> pieces_;
};

}  // namespace tavro
