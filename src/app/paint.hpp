#pragma once

#include <string>
#include <string_view>

namespace tavro {

// One painted piece of console text: ESC [ code m, the text, ESC [0m; the text alone without
// colours.
inline std::string paint(std::string_view code, std::string_view text, bool colors) {
  if (!colors) return std::string(text);
  std::string out;
  out.reserve(text.size() + code.size() + 7);
  out += "\x1b[";
  out += code;
  out += 'm';
  out += text;
  out += "\x1b[0m";
  return out;
}

}  // namespace tavro
