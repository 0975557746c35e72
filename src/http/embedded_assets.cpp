/*
 * Serves the web UI packed into the binary. find_embedded_asset binary-searches the sorted
 * AssetTable and unpacks the body with zlib or zstd according to the entry. embedded_file_response
 * adds content type, caching and, for HTML, security headers. handle_fallback maps unmatched paths
 * onto those files: index.html for extensionless paths and a JSON 404 under api/. Bodies are
 * decompressed on each call.
 */
#include "http/embedded_assets.hpp"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <string>

#include "http/api_errors.hpp"
#include "http/media_types.hpp"

namespace tavro {

namespace {

// windowBits -15 selects a raw DEFLATE stream, as kPackedDeflate stores. Output is drained in 64
// KiB chunks until inflate reports the stream end.
std::optional<std::string> inflate_raw(const unsigned char* data, std::size_t size) {
  z_stream zs{};
  if (inflateInit2(&zs, -15) != Z_OK) return std::nullopt;
  std::string out;
  std::array<unsigned char, 65536> chunk;
  zs.next_in = const_cast<unsigned char*>(data);
  zs.avail_in = static_cast<uInt>(size);
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = chunk.data();
    zs.avail_out = static_cast<uInt>(chunk.size());
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - zs.avail_out);
    if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
      rc = Z_DATA_ERROR;  // input ended before the stream did
    }
  }
  inflateEnd(&zs);
  // Only a stream that reached its end counts; any error code or cut-off input gives nothing.
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

// Drives a streaming zstd decoder in chunks of ZSTD_DStreamOutSize. rc becomes 0 only once a frame
// is fully decoded and flushed.
std::optional<std::string> unzstd(const unsigned char* data, std::size_t size) {
  ZSTD_DStream* ds = ZSTD_createDStream();
  if (ds == nullptr) return std::nullopt;
  std::string out;
  std::string chunk(ZSTD_DStreamOutSize(), '\0');
  ZSTD_inBuffer in{data, size, 0};
  // Starting at 1 makes empty input fail: neither loop finishes a frame, so rc stays non-zero.
  std::size_t rc = 1;
  while (in.pos < in.size) {
    ZSTD_outBuffer o{chunk.data(), chunk.size(), 0};
    rc = ZSTD_decompressStream(ds, &o, &in);
    if (ZSTD_isError(rc)) break;
    out.append(chunk.data(), o.pos);
  }
  // Flush whatever the decoder still holds.
  while (!ZSTD_isError(rc) && rc != 0) {
    ZSTD_outBuffer o{chunk.data(), chunk.size(), 0};
    rc = ZSTD_decompressStream(ds, &o, &in);
    if (ZSTD_isError(rc)) break;
    out.append(chunk.data(), o.pos);
    // A call that yields no output needs input that will never come, so the loop stops instead of
    // spinning.
    if (o.pos == 0) break;
  }
  ZSTD_freeDStream(ds);
  if (ZSTD_isError(rc) || rc != 0) return std::nullopt;
  return out;
}

}  // namespace

// An unknown compression code gives nothing, as damaged data does.
std::optional<std::string> unpack_asset(const PackedAsset& asset) {
  switch (asset.compression) {
    case kPackedDeflate:
      return inflate_raw(asset.data, asset.size);
    case kPackedZstd:
      return unzstd(asset.data, asset.size);
    default:
      return std::nullopt;
  }
}

std::optional<EmbeddedFile> find_embedded_asset(const AssetTable& table, std::string_view path) {
  std::string name(path);
  // Backslashes become slashes so either separator finds the same entry.
  std::replace(name.begin(), name.end(), '\\', '/');
  const PackedAsset* begin = table.entries;
  const PackedAsset* end = table.entries + table.count;
  // lower_bound needs the table sorted by name bytes; string_view comparison is byte order.
  auto it = std::lower_bound(begin, end, name, [](const PackedAsset& a, const std::string& key) {
    return a.name < std::string_view(key);
  });
  // The search only finds a position, so the name must still match exactly.
  if (it == end || it->name != name) return std::nullopt;
  auto body = unpack_asset(*it);
  if (!body) return std::nullopt;
  return EmbeddedFile{std::move(*body), it->sha256, it->modified, it->created};
}

// Takes the extension from the last path segment only. "a.b/readme" has none, and a leading-dot
// name like ".env" counts as none; both, and types that are empty or not valid header values, get
// application/octet-stream.
std::string_view media_type_for_name(std::string_view name) {
  constexpr std::string_view kOctet = "application/octet-stream";
  auto cut = name.find_last_of("/\\");
  std::string_view segment = cut == std::string_view::npos ? name : name.substr(cut + 1);
  auto dot = segment.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return kOctet;
  std::string_view ext = segment.substr(dot + 1);
  auto type = media_type_for_extension(ext);
  if (type.empty() || !is_valid_header_value(type)) return kOctet;
  return type;
}

std::optional<Response> embedded_file_response(const AssetTable& table, std::string_view path) {
  auto file = find_embedded_asset(table, path);
  if (!file) return std::nullopt;
  Response r;
  r.status = 200;
  r.body = std::move(file->body);
  r.headers.set("content-type", std::string(media_type_for_name(path)));
  if (path.size() >= 7 && path.starts_with("assets/")) {
    r.headers.set("cache-control", "public, max-age=31536000, immutable");
  } else {
    r.headers.set("cache-control", "no-cache");
  }
  // Only HTML pages carry the CSP, frame and referrer headers.
  if (path.size() >= 5 && path.ends_with(".html")) {
    r.headers.set("content-security-policy", std::string(kContentSecurityPolicy));
    r.headers.set("x-frame-options", "DENY");
    r.headers.set("referrer-policy", "no-referrer");
  }
  return r;
}

Response handle_fallback(const AssetTable& table, const Request& request) {
  // An empty path counts as "/", and every leading slash is stripped, so "//api/x" still reaches
  // the API 404.
  std::string_view rest = request.path.empty() ? std::string_view("/") : request.path;
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  if (rest.size() >= 4 && rest.starts_with("api/")) {
    return api_error_response(not_found_error("Endpoint tidak ditemukan"));
  }
  std::string_view name = rest.empty() ? std::string_view("index.html") : rest;
  if (auto r = embedded_file_response(table, name)) return std::move(*r);
  // A missing name with no dot anywhere is taken as a client-side route and gets index.html, as
  // with "meetings/42"; a missing "logo.png" gets the plain 404.
  if (name.find('.') == std::string_view::npos) {
    if (auto shell = embedded_file_response(table, "index.html")) return std::move(*shell);
  }
  return text_response(404, "Tidak ditemukan");
}

}  // namespace tavro
