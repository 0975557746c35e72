#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/request.hpp"
#include "http/response.hpp"

namespace tavro {

inline constexpr std::uint8_t kPackedDeflate = 0;  // raw DEFLATE stream, no zlib or gzip wrapper
inline constexpr std::uint8_t kPackedZstd = 1;     // one zstd frame

// One file of the web UI as the build packed it into read-only data.
struct PackedAsset {
  std::string_view name;  // relative path with "/" separators, no leading slash
  const unsigned char* data;
  std::size_t size;
  std::uint8_t compression;
  std::optional<std::uint64_t> modified;
  std::optional<std::uint64_t> created;
  std::array<std::uint8_t, 32> sha256;  // of the unpacked body
};

// Entries sorted in ascending byte order of their names.
struct AssetTable {
  const PackedAsset* entries;
  std::size_t count;
};

struct EmbeddedFile {
  std::string body;
  std::array<std::uint8_t, 32> sha256;
  std::optional<std::uint64_t> modified;
  std::optional<std::uint64_t> created;
};

// The web UI built into this program (generated at build time from web/dist).
const AssetTable& web_ui_assets();

// Backslashes count as slashes; otherwise the name must match byte for byte.
std::optional<EmbeddedFile> find_embedded_asset(const AssetTable& table, std::string_view path);

std::optional<Response> embedded_file_response(const AssetTable& table, std::string_view path);

// Serves the web UI for every path that no route matches: files by name, the application shell
// for client-side routes, and the JSON 404 for unknown /api/ paths.
Response handle_fallback(const AssetTable& table, const Request& request);

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' "
    "data: blob:; font-src 'self' data:; connect-src 'self'; worker-src 'self'; manifest-src "
    "'self'; frame-ancestors 'none'; base-uri 'self'; form-action 'self'";

// Unpacks a body; nothing when the bytes are damaged. Exposed for the build-time check.
std::optional<std::string> unpack_asset(const PackedAsset& asset);

}  // namespace tavro
