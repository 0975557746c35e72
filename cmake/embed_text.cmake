# cmake -DIN=file -DOUT=source.cpp -DFUNCTION=name -P embed_text.cmake
# Writes a source defining `std::string_view tavro::FUNCTION()` that returns the file's bytes
# exactly (a byte array, so no character of the file needs escaping).
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('[^']*',){16})" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUT}
  "// Generated from ${IN}; do not edit.\n"
  "#include <string_view>\n\n"
  "namespace tavro {\n"
  "namespace {\n"
  "constexpr char kBytes[${size} + 1] = {\n    ${bytes}'\\0'};\n"
  "}  // namespace\n"
  "std::string_view ${FUNCTION}() { return std::string_view(kBytes, ${size}); }\n"
  "}  // namespace tavro\n")
