// A user row that no longer reads, met by single sign-on and by the administrator's add: no
// second account is made for an address the row may hold, and its owner is told that the row
// needs mending.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "accounts/users.hpp"
#include "sso/sso_fixture.hpp"
#include "store/write_tx.hpp"
#include "support/damaged_item.hpp"

namespace tavro::test {
namespace {

std::string held_text(const std::string& id) {
  return "Email ini sudah terdaftar pada data pengguna yang tidak terbaca (id " + id +
         "); minta IT memperbaiki data itu";
}
std::string untold_sign_on_text(const std::string& id) {
  return "Akun Anda belum dapat dibuat: data pengguna " + id +
         " tidak terbaca dan perlu diperbaiki oleh IT. Hubungi IT";
}
std::string untold_add_text(const std::string& id) {
  return "Pengguna belum dapat ditambahkan: data pengguna " + id +
         " tidak terbaca, sehingga email yang sudah terdaftar tidak dapat diperiksa. Minta IT "
         "memperbaiki data itu";
}

class SsoDamagedUserRow : public ::testing::Test {
 protected:
  SsoFixture f;
  std::string admin;

  void SetUp() override { admin = f.session_of(f.add_user("admin@kantor.id", "admin")); }

  std::int64_t user_rows() {
    return f.state.pool->run("SELECT count(*) FROM items WHERE kind='user'")
        .value()
        .rows[0]
        .int64(0)
        .value();
  }

  // Google sign-on as the address; the subject is the address's own.
  Response sign_on(const std::string& email) {
    f.oauth.sign_in_as("google", fake_identity("g-" + email, email));
    return f.finish(f.begin("google"));
  }

  Response add(const std::string& email, const std::string& password = "") {
    nlohmann::json body = {{"name", "Baru"}, {"email", email}, {"role", "operator"}};
    if (!password.empty()) body["password"] = password;
    return f.call("POST", "/api/users", {admin}, body.dump());
  }

  Response password_sign_in(const std::string& email, const std::string& password) {
    return f.call("POST", "/api/auth/login", {},
                  nlohmann::json{{"email", email}, {"password", password}}.dump());
  }

  // The refusal a sign-on met, or nothing when it signed in (the account is then taken away
  // again, so that the address is as new for the next case).
  std::optional<std::string> sign_on_refusal(const std::string& email) {
    Response r = sign_on(email);
    EXPECT_EQ(r.status, 302);
    auto params = location_params(r);
    if (params.contains("sso_error")) {
      EXPECT_TRUE(cookie_pair(r, "qx_session").empty());
      return params["sso_error"];
    }
    EXPECT_FALSE(cookie_pair(r, "qx_session").empty()) << *r.headers.first("location");
    drop_account(email);
    return std::nullopt;
  }

  // The refusal of the administrator's add, or nothing when it added the account (taken away
  // again as above).
  std::optional<std::string> add_refusal(const std::string& email) {
    Response r = add(email);
    if (r.status == 200) {
      drop_account(email);
      return std::nullopt;
    }
    EXPECT_EQ(r.status, 409) << r.body;
    return nlohmann::json::parse(r.body)["error"].get<std::string>();
  }

  void drop_account(const std::string& email) {
    for (const User& u : read_user_rows(*f.state.pool).value().users) {
      if (u.email == email) drop_item(*f.state.pool, "user", u.id);
    }
  }
};

// Only a row whose own address is plain in its body tells that address, and lets the others
// through. A row that shows none, whatever its shape, might be any address's own: until it is
// mended, neither sign-on nor the administrator makes an account, and each says the row needs
// mending.
TEST_F(SsoDamagedUserRow, OnlyARowThatShowsItsAddressLetsOthersThrough) {
  f.configure({"kantor.id"}, true);
  f.add_user("budi@kantor.id", "operator");
  enum class Shows { this_address, other_address, no_address };
  struct Case {
    const char* name;
    const char* body;
    Shows shows;
  };
  const Case cases[] = {
      {"cut short after its address", R"({"id":"zz","email":"rusak@kantor.id","name":"Ru)",
       Shows::this_address},
      {"a member of the wrong type beside its address",
       R"({"id":"zz","email":" Rusak@Kantor.id","name":5,"role":"admin","active":true})",
       Shows::this_address},
      {"two addresses, this one second",
       R"({"id":"zz","email":"lain@kantor.id","email":"rusak@kantor.id"})", Shows::this_address},
      {"cut short after another address", R"({"id":"zz","email":"lain@kantor.id","name":"Ru)",
       Shows::other_address},
      {"an array", "[1,2,3]", Shows::no_address},
      {"an empty object", "{}", Shows::no_address},
      {"an address that is a number", R"({"email":5})", Shows::no_address},
      {"an address that is null", R"({"email":null})", Shows::no_address},
      {"an address only inside another member",
       R"({"id":"zz","profile":{"email":"rusak@kantor.id"}})", Shows::no_address},
      {"cut short before its address", R"({"id":"zz","email":)", Shows::no_address},
      {"no JSON", "bukan json", Shows::no_address},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    damage_item(*f.state.pool, "user", "zz", c.body);
    const auto before = user_rows();

    // A readable account signs on as always.
    Response known = sign_on("budi@kantor.id");
    EXPECT_FALSE(cookie_pair(known, "qx_session").empty()) << *known.headers.first("location");

    const bool untold = c.shows == Shows::no_address;
    const auto untold_or_none = [&](std::string text) {
      return untold ? std::optional<std::string>(std::move(text)) : std::nullopt;
    };
    EXPECT_EQ(sign_on_refusal("baru@kantor.id"), untold_or_none(untold_sign_on_text("zz")));
    EXPECT_EQ(add_refusal("baru@kantor.id"), untold_or_none(untold_add_text("zz")));

    std::optional<std::string> held_sign_on = untold_or_none(untold_sign_on_text("zz"));
    std::optional<std::string> held_add = untold_or_none(untold_add_text("zz"));
    if (c.shows == Shows::this_address) held_sign_on = held_add = held_text("zz");
    EXPECT_EQ(sign_on_refusal("rusak@kantor.id"), held_sign_on);
    EXPECT_EQ(add_refusal("rusak@kantor.id"), held_add);

    EXPECT_EQ(user_rows(), before);
  }
}

// A row that shows the address is the one named, wherever it stands among rows that show none.
TEST_F(SsoDamagedUserRow, TheRowThatShowsTheAddressIsNamedFirst) {
  f.configure({"kantor.id"}, true);
  damage_item(*f.state.pool, "user", "zz-b", R"({"id":"zz-b","email":"rusak@kantor.id","na)");
  for (const char* first : {R"({"id":"zz-a","email":)", "{}"}) {
    SCOPED_TRACE(first);
    damage_item(*f.state.pool, "user", "zz-a", first);
    EXPECT_EQ(sign_on_refusal("rusak@kantor.id"), held_text("zz-b"));
    EXPECT_EQ(add_refusal("rusak@kantor.id"), held_text("zz-b"));
    // Any other address might be the first row's own.
    EXPECT_EQ(sign_on_refusal("baru@kantor.id"), untold_sign_on_text("zz-a"));
    EXPECT_EQ(add_refusal("baru@kantor.id"), untold_add_text("zz-a"));
  }
}

// Where sign-on makes no account of its own (automatic accounts off, or an address outside the
// allowed domains), an address that a damaged row may hold is still told that the row needs
// mending rather than that it is not registered: it may be the owner's, and the administrator's
// add of it is refused until the row is mended. Past a row that shows another address, the
// address is as unknown as without it.
TEST_F(SsoDamagedUserRow, WithoutAutomaticAccountsTheOwnerIsToldTheRowNeedsMending) {
  f.add_user("budi@kantor.id", "operator");
  struct Case {
    const char* name;
    bool auto_create;
    const char* email;
    const char* body;
    std::string refusal;
  };
  const std::string kNotRegistered = " belum terdaftar. Minta administrator menambahkan akun Anda";
  const Case cases[] = {
      {"off, the row shows the address", false, "rusak@kantor.id",
       R"({"id":"zz","email":"rusak@kantor.id","name":5})", held_text("zz")},
      {"off, the row shows none", false, "rusak@kantor.id", "{}", untold_sign_on_text("zz")},
      {"off, the row shows another", false, "rusak@kantor.id",
       R"({"id":"zz","email":"lain@kantor.id","name":5})", "rusak@kantor.id" + kNotRegistered},
      {"other domain, the row shows the address", true, "tamu@luar.id",
       R"({"id":"zz","email":"tamu@luar.id","name":5})", held_text("zz")},
      {"other domain, the row shows none", true, "tamu@luar.id", R"({"email":null})",
       untold_sign_on_text("zz")},
      {"other domain, the row shows another", true, "tamu@luar.id",
       R"({"id":"zz","email":"lain@kantor.id","name":5})", "tamu@luar.id" + kNotRegistered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.configure({"kantor.id"}, c.auto_create);
    damage_item(*f.state.pool, "user", "zz", c.body);
    const auto before = user_rows();
    EXPECT_EQ(sign_on_refusal(c.email), c.refusal);
    Response known = sign_on("budi@kantor.id");
    EXPECT_FALSE(cookie_pair(known, "qx_session").empty()) << *known.headers.first("location");
    EXPECT_EQ(user_rows(), before);
  }
}

// The operator's own row damaged into JSON that holds no address: neither sign-on nor the
// administrator makes a second account for the operator's address, and once the row is mended
// the address is the operator's alone, who signs in with the password again.
TEST_F(SsoDamagedUserRow, TheOwnerSignsInAgainOnceTheRowIsMended) {
  f.configure({"kantor.id"}, true);
  Response added = add("op@kantor.id", "sandi-operator-1");
  ASSERT_EQ(added.status, 200) << added.body;
  const std::string op_id = nlohmann::json::parse(added.body)["user"]["id"];
  const User op = get_user(*f.state.pool, op_id).value();
  ASSERT_EQ(password_sign_in("op@kantor.id", "sandi-operator-1").status, 200);

  for (const char* body : {"[1,2,3]", "{}", R"({"email":5})"}) {
    SCOPED_TRACE(body);
    damage_item(*f.state.pool, "user", op_id, body);
    EXPECT_EQ(password_sign_in("op@kantor.id", "sandi-operator-1").status, 401);
    Response signed_on = sign_on("op@kantor.id");
    EXPECT_EQ(location_params(signed_on)["sso_error"], untold_sign_on_text(op_id));
    EXPECT_TRUE(cookie_pair(signed_on, "qx_session").empty());
    Response second = add("op@kantor.id", "sandi-lain-123");
    EXPECT_EQ(second.status, 409) << second.body;
    EXPECT_EQ(nlohmann::json::parse(second.body)["error"], untold_add_text(op_id));

    {
      auto tx = begin_write(*f.state.pool).value();
      ASSERT_TRUE(put_user(tx, op).has_value());
      ASSERT_TRUE(tx.commit().has_value());
    }
    int holders = 0;
    for (const User& u : list_users(*f.state.pool).value()) holders += u.email == "op@kantor.id";
    EXPECT_EQ(holders, 1);
    Response again = password_sign_in("op@kantor.id", "sandi-operator-1");
    EXPECT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(nlohmann::json::parse(again.body)["user"]["id"], op_id);
  }
}

}  // namespace
}  // namespace tavro::test
