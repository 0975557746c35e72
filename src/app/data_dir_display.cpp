/*
 * Builds the banner text for the data folder. The path is resolved with final_path, turned into
 * UTF-8 text, stripped of verbatim prefixes, and its home-folder lead is written as "~". When the
 * result is longer than 54 characters it is shortened to a root, parent and last-folder form.
 * Lengths are counted in code points through ICU, not in bytes, so non-ASCII folder names are not
 * cut early.
 */
#include "app/data_dir_display.hpp"

#include <vector>

#include <unicode/unistr.h>

#include "platform/environment.hpp"
#include "platform/path_text.hpp"

namespace tavro {
namespace {

// Ill-formed UTF-8 becomes U+FFFD.
std::string to_text(std::string_view bytes) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())))
      .toUTF8String(out);
  return out;
}

// Counts code points, so the 54 and 55 limits are in characters, not bytes.
std::int32_t char_count(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
             icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .countChar32();
}

// HOME is tried before USERPROFILE; either is run through to_text.
std::optional<std::string> home_folder() {
  if (auto home = environment_value("HOME")) return to_text(*home);
  if (auto profile = environment_value("USERPROFILE")) return to_text(*profile);
  return std::nullopt;
}

std::string shorten(const std::string& text) {
  // Backslash is the separator only when the text has no slash at all: "C:\Users\a" splits on "\".
  const bool backslashes =
      text.find('\\') != std::string::npos && text.find('/') == std::string::npos;
  const std::string sep = backslashes ? "\\" : "/";
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // Empty pieces from doubled, leading or trailing separators are skipped, so "/a//b/" gives "a"
  // and "b".
  while (start <= text.size()) {
    auto next = text.find(sep, start);
    if (next == std::string::npos) next = text.size();
    if (next > start) pieces.push_back(text.substr(start, next - start));
    start = next + sep.size();
  }
  // A text made only of separators, such as "///", has no pieces.
  if (pieces.empty()) return "\u2026" + sep;
  const std::string& last = pieces.back();
  const std::string& parent = pieces.size() >= 2 ? pieces[pieces.size() - 2] : pieces.front();
  // A leading separator stays in front of the first piece, so "/srv" is kept rather than "srv".
  const std::string root = text.starts_with(sep) ? sep + pieces.front() : pieces.front();
  const std::string ellipsis = "\u2026";
  // For "/srv/x/.../c/data" the tries are "/srv/…/c/data", then "…/c/data", and if both reach 55
  // characters, "…/data".
  for (const std::string& candidate :
       {root + sep + ellipsis + sep + parent + sep + last, ellipsis + sep + parent + sep + last}) {
    if (char_count(candidate) < 55) return candidate;
  }
  return ellipsis + sep + last;
}

}  // namespace

std::string display_path_text(std::string text, const std::optional<std::string>& home) {
  // The "\\?\" prefix is removed as many times as it repeats.
  static constexpr std::string_view kVerbatimPrefix = "\\\\?\\";
  while (text.starts_with(kVerbatimPrefix)) text.erase(0, kVerbatimPrefix.size());
  // Only a whole leading folder is the home folder: "/home/user2" is not under "/home/user".
  if (home && !home->empty() && text.starts_with(*home)) {
    const std::string rest = text.substr(home->size());
    if (rest.empty() || rest.front() == '/' || rest.front() == '\\' || home->back() == '/' ||
        home->back() == '\\') {
      // For home "/home/u" and text "/home/u/data" the result is "~/data"; the exact home gives
      // "~".
      text = "~" + rest;
    }
  }
  // Exactly 54 characters is still shown whole.
  if (char_count(text) <= 54) return text;
  return shorten(text);
}

std::string display_data_dir(const std::filesystem::path& data_dir) {
  const auto canonical = final_path(data_dir);
  // When final_path gives nothing, the path as passed is shown instead.
  return display_path_text(to_text(path_text(canonical.value_or(data_dir))), home_folder());
}

}  // namespace tavro
