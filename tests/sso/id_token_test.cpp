#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "sso/id_token.hpp"

namespace tavro::test {
namespace {

// Fixed current second. Both baselines set exp to exactly this value, so every expiry case is an
// offset from it.
constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::string_view kTid = "7f1c2d3e-4b5a-4c6d-8e9f-0a1b2c3d4e5f";

// client_id "cid", nonce "n1" and tenant kTid match the baselines' aud, nonce and tid, so an
// unpatched baseline passes for either provider.
IdTokenExpectation expect(SsoProvider provider, bool simulated = false) {
  IdTokenExpectation e;
  e.provider = provider;
  e.client_id = "cid";
  e.nonce = "n1";
  e.tenant = std::string(kTid);
  e.now = kNow;
  e.simulated = simulated;
  return e;
}

nlohmann::json google_claims() {
  return {{"aud", "cid"},
          {"nonce", "n1"},
          {"exp", kNow},
          {"sub", "s"},
          {"email", "A@Kantor.id"},
          {"email_verified", true},
          {"iss", "https://accounts.google.com"}};
}

// The issuer embeds kTid, the same directory the expectation names, so this baseline passes the
// directory-bound issuer rule.
nlohmann::json microsoft_claims() {
  return {{"aud", "cid"},
          {"nonce", "n1"},
          {"exp", kNow},
          {"sub", "s"},
          {"tid", kTid},
          {"email", "a@kantor.id"},
          {"iss", "https://login.microsoftonline.com/" + std::string(kTid) + "/v2.0"}};
}

TEST(IdToken, ClaimsAreCheckedInOrder) {
  struct Case {
    std::string name;
    SsoProvider provider;
    bool simulated;
    nlohmann::json patch;
    std::string_view failure;  // empty: accepted
  };
  const SsoProvider G = SsoProvider::google, M = SsoProvider::microsoft;
  // What the table pins: aud may be a list that holds the client id. An expiry 59 s past passes
  // and 61 s past fails. A non-integer exp fails even though it lies in the future. Issuers are
  // matched whole, so a longer look-alike host fails. Loopback issuers pass only when simulated.
  // email_verified must be the boolean true. preferred_username is used when email is absent. An
  // address without @ counts as no email.
  const Case cases[] = {
      {"google as issued", G, false, {}, ""},
      {"bare google issuer", G, false, {{"iss", "accounts.google.com"}}, ""},
      {"audience in a list", G, false, {{"aud", {"x", "cid"}}}, ""},
      {"audience elsewhere", G, false, {{"aud", {"x"}}}, "ID token bukan untuk aplikasi ini"},
      {"nonce missing", G, false, {{"nonce", nullptr}}, "Nonce login tidak cocok"},
      {"expired 59 s ago", G, false, {{"exp", kNow - 59}}, ""},
      {"expired 61 s ago", G, false, {{"exp", kNow - 61}}, "Login kedaluwarsa, coba lagi"},
      {"expiry as fraction", G, false, {{"exp", 1.9e9}}, "Login kedaluwarsa, coba lagi"},
      // Issuers that only a simulated provider service may use.
      {"simulated google, live",
       G,
       false,
       {{"iss", "http://127.0.0.1:9/google"}},
       "Penerbit token tidak dikenal"},
      {"simulated google", G, true, {{"iss", "http://127.0.0.1:9/google"}}, ""},
      {"look-alike google",
       G,
       false,
       {{"iss", "https://accounts.google.com.evil.test"}},
       "Penerbit token tidak dikenal"},
      {"microsoft as issued", M, false, {}, ""},
      {"microsoft issuer of another directory",
       M,
       false,
       {{"iss", "https://login.microsoftonline.com/00000000-0000-0000-0000-000000000001/v2.0"}},
       "Penerbit token tidak dikenal"},
      {"microsoft prefix only",
       M,
       false,
       {{"iss", "https://login.microsoftonline.com/anything"}},
       "Penerbit token tidak dikenal"},
      {"simulated microsoft", M, true, {{"iss", "http://h/microsoft/x/v2.0"}}, ""},
      {"google text true",
       G,
       false,
       {{"email_verified", "true"}},
       "Email Google belum terverifikasi"},
      {"microsoft sign-in name",
       M,
       false,
       {{"email", nullptr}, {"preferred_username", "a@kantor.id"}},
       ""},
      {"not an address", M, false, {{"email", "budi"}}, "Akun tidak memiliki email"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json claims = c.provider == G ? google_claims() : microsoft_claims();
    // A null patch value erases the claim and any other value overwrites it. An empty patch leaves
    // the baseline unchanged.
    for (const auto& [k, v] : c.patch.items()) {
      if (v.is_null()) {
        claims.erase(k);
      } else {
        claims[k] = v;
      }
    }
    IdTokenOutcome out = check_id_token(claims, expect(c.provider, c.simulated));
    EXPECT_EQ(out.failure, c.failure);
    if (c.failure.empty()) {
      EXPECT_EQ(out.identity.email, "a@kantor.id");
    }
  }
}

// The claims are the second dot-separated part, base64url-decoded. Trailing padding with no third
// part still decodes. A token without dots, or with undecodable text, gives null.
TEST(IdToken, PayloadIsTheSecondPartWithOrWithoutPadding) {
  std::string json = R"({"a":1})";
  std::string part =
      base64url_encode(std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
  EXPECT_EQ(id_token_claims("h." + part + ".s"), nlohmann::json({{"a", 1}}));
  EXPECT_EQ(id_token_claims("h." + part + "=="), nlohmann::json({{"a", 1}}));
  EXPECT_TRUE(id_token_claims("nodots").is_null());
  EXPECT_TRUE(id_token_claims("h.!!!.s").is_null());
}

}  // namespace
}  // namespace tavro::test
