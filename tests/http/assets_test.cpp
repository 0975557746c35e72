// The packed web UI, its lookup and the fallback that serves it.
#include <openssl/sha.h>
#include <zstd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "http/health_routes.hpp"
#include "http/media_types.hpp"
#include "test_stack.hpp"

namespace tavro::test {
namespace {

using test::make_request;

// Reads a fixture file whole, in binary, so it compares byte for byte with an unpacked asset.
std::string fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(TAVRO_SOURCE_DIR) / "tests/http/fixtures" / name,
                   std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The policy header expected on HTML answers. Its byte length is also pinned below.
constexpr std::string_view kCsp =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' "
    "data: blob:; font-src 'self' data:; connect-src 'self'; worker-src 'self'; manifest-src "
    "'self'; frame-ancestors 'none'; base-uri 'self'; form-action 'self'";

// Each get builds a fresh HttpStack, with CORS allowing one origin, over a router that holds the
// health routes and a fallback serving the fixture assets.
class Served : public testing::Test {
 protected:
  Served() {
    register_health_routes(router_);
    router_.set_fallback([](const Request& r) { return handle_fallback(fixture_assets(), r); });
  }
  Response get(std::string target, std::string method = "GET") {
    HttpStack stack(router_, *CorsPolicy::make("http://ui.example"));
    Request r = make_request(std::move(method), std::move(target));
    return stack.handle(r);
  }
  Router router_;
};

TEST(AssetTable, IsSortedAndUnpacksToTheFiles) {
  const auto& table = fixture_assets();
  // Names must be strictly ascending, so no two entries share a name.
  ASSERT_EQ(table.count, 8u);
  for (std::size_t i = 1; i < table.count; ++i) {
    EXPECT_LT(table.entries[i - 1].name, table.entries[i].name);
  }
  for (std::size_t i = 0; i < table.count; ++i) {
    std::string name(table.entries[i].name);
    auto file = find_embedded_asset(table, name);
    ASSERT_TRUE(file) << name;
    // Each body must equal its file exactly, its stored SHA-256 must match a digest computed here,
    // and every fixture entry is deflate-packed.
    EXPECT_EQ(file->body, fixture(name)) << name;
    std::array<std::uint8_t, 32> digest;
    SHA256(reinterpret_cast<const unsigned char*>(file->body.data()), file->body.size(),
           digest.data());
    EXPECT_EQ(file->sha256, digest) << name;
    EXPECT_EQ(table.entries[i].compression, kPackedDeflate);
  }
}

TEST(AssetTable, LookupIsByExactName) {
  const auto& table = fixture_assets();
  // The name with a backslash is found as written. A leading slash, other case, a directory name,
  // dot segments, a percent escape and the empty name all miss, because names are not normalised
  // before lookup.
  EXPECT_TRUE(find_embedded_asset(table, "icons\\icon.svg"));
  for (auto name : {"/index.html", "Index.html", "icons", "icons/", "./sw.js", "assets/../sw.js",
                    "assets/main%2DT3st0001.js", ""}) {
    EXPECT_FALSE(find_embedded_asset(table, name)) << name;
  }
}

TEST(AssetTable, ZstdBodiesUnpackToo) {
  std::string body = "zstd packed body, repeated. zstd packed body, repeated.";
  std::string packed(ZSTD_compressBound(body.size()), '\0');
  // Compresses at level 3 into a buffer of the bound size, then shrinks the buffer to the byte
  // count ZSTD_compress returns.
  packed.resize(ZSTD_compress(packed.data(), packed.size(), body.data(), body.size(), 3));
  PackedAsset entry{"a.txt",
                    reinterpret_cast<const unsigned char*>(packed.data()),
                    packed.size(),
                    kPackedZstd,
                    std::nullopt,
                    std::nullopt,
                    {}};
  AssetTable table{&entry, 1};
  auto file = find_embedded_asset(table, "a.txt");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->body, body);

  // A damaged body gives nothing rather than garbage.
  std::string damaged = packed.substr(0, packed.size() / 2);
  PackedAsset broken = entry;
  broken.data = reinterpret_cast<const unsigned char*>(damaged.data());
  broken.size = damaged.size();
  // The cut frame is unpacked directly, without going through the lookup.
  EXPECT_FALSE(unpack_asset(broken));
}

TEST_F(Served, ShellForRootQueriesAndClientRoutes) {
  // The root, a query, client-side routes, the bare /api path and a double slash all get the shell
  // page with the HTML security headers.
  for (auto target : {"/", "/?new=1", "/requests", "/settings/users", "/api", "//"}) {
    auto r = get(target);
    EXPECT_EQ(r.status, 200) << target;
    EXPECT_EQ(r.body, fixture("index.html")) << target;
    EXPECT_EQ(r.headers.first("content-type"), "text/html") << target;
    EXPECT_EQ(r.headers.first("cache-control"), "no-cache") << target;
    EXPECT_EQ(r.headers.first("content-security-policy"), kCsp) << target;
    EXPECT_EQ(r.headers.first("x-frame-options"), "DENY");
    EXPECT_EQ(r.headers.first("referrer-policy"), "no-referrer");
    EXPECT_EQ(r.headers.first("x-content-type-options"), "nosniff");
  }
  // 243 is the byte length of kCsp, so any change to the policy text must change this number too.
  EXPECT_EQ(kCsp.size(), 243u);
  // A POST to a client route also gets the shell.
  EXPECT_EQ(get("/settings/users", "POST").status, 200);
}

TEST_F(Served, FilesCarryTheirTypeAndCacheRule) {
  struct Case {
    const char* target;
    const char* type;
    const char* cache;
    bool html;
  };
  // Files under /assets/ get a year-long immutable cache, while the other files get no-cache. Only
  // the HTML file carries the policy header.
  for (auto c : std::vector<Case>{
           {"/assets/main-T3st0001.js", "text/javascript", "public, max-age=31536000, immutable",
            false},
           {"/assets/font-T3st0002.woff", "application/font-woff",
            "public, max-age=31536000, immutable", false},
           {"/assets/font-T3st0003.woff2", "font/woff2", "public, max-age=31536000, immutable",
            false},
           {"/sw.js", "text/javascript", "no-cache", false},
           {"/manifest.webmanifest", "application/manifest+json", "no-cache", false},
           {"/icons/icon.svg", "image/svg+xml", "no-cache", false},
           {"/docs.html", "text/html", "no-cache", true},
       }) {
    auto r = get(c.target);
    EXPECT_EQ(r.status, 200) << c.target;
    EXPECT_EQ(r.headers.first("content-type"), c.type) << c.target;
    EXPECT_EQ(r.headers.first("cache-control"), c.cache) << c.target;
    EXPECT_EQ(r.headers.has("content-security-policy"), c.html) << c.target;
  }
}

TEST_F(Served, MissingFilesAndApiPaths) {
  // The percent-escaped name is not decoded, so it misses too. Every miss gets a plain-text body
  // and no cache header.
  for (auto target :
       {"/assets/missing.js", "/Index.html", "/favicon.ico", "/assets/main%2DT3st0001.js"}) {
    auto r = get(target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_EQ(r.body, "Tidak ditemukan") << target;
    EXPECT_EQ(r.headers.first("content-type"), "text/plain; charset=utf-8");
    EXPECT_FALSE(r.headers.has("cache-control")) << target;
    EXPECT_EQ(r.headers.first("x-content-type-options"), "nosniff");
  }
  // Paths under /api/ get a JSON 404 with no-store for every method tried, never the shell.
  for (auto method : {"GET", "POST", "DELETE"}) {
    auto r = get("/api/missing", method);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, R"({"error":"Endpoint tidak ditemukan"})");
    EXPECT_EQ(r.headers.first("cache-control"), "no-store");
  }
  // Routes still come first.
  EXPECT_EQ(get("/api/health").body, R"({"status":"ok"})");
}

// Only the extension of the last segment counts, in any case: "dir.v1/file" has none. Unknown or
// absent extensions give application/octet-stream.
TEST(MediaTypes, ByExtensionOfTheLastSegment) {
  struct Case {
    const char* name;
    const char* type;
  };
  for (auto c : std::vector<Case>{{"a.HTML", "text/html"},
                                  {"x/y.css", "text/css"},
                                  {"x.png", "image/png"},
                                  {"dir.v1/file", "application/octet-stream"},
                                  {".hidden", "application/octet-stream"},
                                  {"a.unknownext", "application/octet-stream"},
                                  {"..", "application/octet-stream"},
                                  {"a\\b.json", "application/json"},
                                  {"noext", "application/octet-stream"}}) {
    EXPECT_EQ(media_type_for_name(c.name), c.type) << c.name;
  }
}

}  // namespace
}  // namespace tavro::test
