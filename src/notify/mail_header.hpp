#pragma once

#include <string>
#include <string_view>

namespace tavro {

// Header texts as they go on the wire. Whatever the input holds, the result never carries a raw
// CR or LF (nor any other control character): such texts, non-ASCII texts and texts that could
// be read as encoded words are written as RFC 2047 encoded words (UTF-8, base64), folded onto
// continuation lines. Nothing is dropped: a reader decodes the original text.

// An unstructured field body such as Subject; `name` is the field name, which counts toward the
// length of the first line.
std::string encode_unstructured(std::string_view name, std::string_view text);

// A display name as a phrase: a quoted string when it is printable ASCII, encoded words
// otherwise.
std::string encode_display_name(std::string_view name);

}  // namespace tavro
