/*
 * Parses env-file text with a single forward cursor over a string_view. Reader::read_all loops
 * over lines, skips blank lines and comment lines, and hands every other line to read_entry.
 * read_entry reads the name, the "=", one of three value forms, and then finish_line. Any step
 * that returns nullopt ends the whole parse and keeps only the entries already read. The Reader
 * only views the text, which outlives it because parse_env_text uses it within the same call.
 */
#include "app/env_file.hpp"

#include <optional>

namespace tavro {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Dots are allowed in names; a hyphen or any other character ends the name.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.';
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  EnvEntries read_all() {
    EnvEntries entries;
    while (pos_ < text_.size()) {
      // This also passes over "\r", so CRLF files and indented lines read the same as plain ones.
      skip_blanks_and_line_ends();
      if (pos_ >= text_.size()) break;
      if (peek() == '#') {
        skip_to_line_end();
        continue;
      }
      auto entry = read_entry();
      // The first line that cannot be read ends the parse; no later line is tried.
      if (!entry) break;
      entries.push_back(std::move(*entry));
    }
    return entries;
  }

 private:
  // There is no bounds check here, so every caller tests at_end first.
  char peek() const { return text_[pos_]; }
  bool at_end() const { return pos_ >= text_.size(); }

  void skip_blanks() {
    while (!at_end() && is_blank(peek())) ++pos_;
  }
  void skip_blanks_and_line_ends() {
    while (!at_end() && (is_blank(peek()) || peek() == '\n' || peek() == '\r')) ++pos_;
  }
  void skip_to_line_end() {
    while (!at_end() && peek() != '\n') ++pos_;
  }

  // After a value: only blanks, an optional comment, then the line end.
  bool finish_line() {
    skip_blanks();
    if (!at_end() && peek() == '#') skip_to_line_end();
    // A "\r" is accepted only right before "\n" or the end of the text; "A=1\rB" fails the next
    // test.
    if (!at_end() && peek() == '\r') ++pos_;
    if (at_end()) return true;
    if (peek() != '\n') return false;
    ++pos_;
    return true;
  }

  std::string read_name() {
    std::size_t start = pos_;
    while (!at_end() && is_name_char(peek())) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }

  std::optional<std::pair<std::string, std::string>> read_entry() {
    std::string name = read_name();
    // "export" counts as a prefix only when a blank follows it, so "export=1" sets a variable
    // named export.
    if (name == "export" && !at_end() && is_blank(peek())) {
      skip_blanks();
      name = read_name();
    }
    // A line starting with a non-name character, such as "=x" or "-A=1", stops the parse.
    if (name.empty()) return std::nullopt;
    skip_blanks();
    // A name with no "=", such as "FOO" or "FOO bar=1", stops the parse.
    if (at_end() || peek() != '=') return std::nullopt;
    ++pos_;
    skip_blanks();
    std::optional<std::string> value;
    if (!at_end() && peek() == '\'') {
      value = read_single_quoted();
    } else if (!at_end() && peek() == '"') {
      value = read_double_quoted();
    } else {
      value = read_unquoted();
    }
    if (!value || !finish_line()) return std::nullopt;
    // A NUL byte cannot live in the process environment.
    if (value->find('\0') != std::string::npos) return std::nullopt;
    return std::pair{std::move(name), std::move(*value)};
  }

  std::optional<std::string> read_single_quoted() {
    ++pos_;
    // Nothing is escaped inside single quotes, and the value may run over line ends up to the next
    // quote. A missing closing quote stops the parse.
    auto close = text_.find('\'', pos_);
    if (close == std::string_view::npos) return std::nullopt;
    std::string value(text_.substr(pos_, close - pos_));
    pos_ = close + 1;
    return value;
  }

  std::optional<std::string> read_double_quoted() {
    ++pos_;
    std::string value;
    while (!at_end()) {
      // Bytes other than the quote and the backslash are copied as they are, line ends included.
      char c = text_[pos_++];
      if (c == '"') return value;
      if (c != '\\') {
        value += c;
        continue;
      }
      if (at_end()) return std::nullopt;
      char e = text_[pos_++];
      switch (e) {
        case 'n':
          value += '\n';
          break;
        case 't':
          value += '\t';
          break;
        case 'r':
          value += '\r';
          break;
        case '"':
        case '\\':
        case '$':
        case '\'':
          value += e;
          break;
        // Any other escape, such as "\x", makes the whole entry unreadable.
        default:
          return std::nullopt;
      }
    }
    // The text ended before the closing quote.
    return std::nullopt;
  }

  std::string read_unquoted() {
    std::size_t start = pos_;
    while (!at_end() && peek() != '\n') {
      // " #" starts a comment; a "#" inside a word (a colour, a URL fragment) does not.
      if (peek() == '#' && pos_ > start && is_blank(text_[pos_ - 1])) break;
      ++pos_;
    }
    std::size_t end = pos_;
    while (end > start && (is_blank(text_[end - 1]) || text_[end - 1] == '\r')) --end;
    return std::string(text_.substr(start, end - start));
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

EnvEntries parse_env_text(std::string_view text) { return Reader(text).read_all(); }

}  // namespace tavro
