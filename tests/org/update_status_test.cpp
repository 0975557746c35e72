/*
 * Checks how get_update_status reads the setting/update item. When nothing is stored it returns a
 * default Status. A stored body must parse strictly: the error member is required, members may not
 * repeat, types must match, and nothing may follow the object. Otherwise the read fails with 500
 * and a format message.
 */
#include <gtest/gtest.h>

#include "org/service_settings.hpp"
#include "store/items.hpp"
#include "support/office_fixture.hpp"

namespace tavro::test {
namespace {

class UpdateStatus : public test::OfficeFixture {
 protected:
  // Writes raw text under setting/update in its own committed transaction, so the next read sees
  // exactly this body.
  void store_update(const std::string& body) {
    auto tx = begin_write(pool());
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(put_item_text(*tx, "setting", "update", body).has_value());
    ASSERT_TRUE(tx->commit().has_value());
  }
};

TEST_F(UpdateStatus, DefaultOnlyWhileAbsentAndStrictOtherwise) {
  // With nothing stored yet, the result is a value-initialised Status rather than an error.
  auto fresh = get_update_status(pool(), "update");
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(*fresh, Status{});

  const std::string eight =
      R"("checked_at":1700000000,"latest":"1.1.0","newer":true,"notes":"Perbaikan",)"
      R"("release_url":"https://rilis.example/1.1.0","download_url":"https://rilis.example/b",)"
      R"("sha256":"ab")";
  struct Case {
    std::string body;
    bool readable;
  };
  // The second body ends with a space after the brace and is still read, so trailing whitespace is
  // allowed where trailing text is not.
  const Case cases[] = {
      // Without binary_sha256: read as empty; an undeclared member is passed over.
      {"{" + eight + R"(,"error":"","extra":1})", true},
      {"{" + eight + R"(,"binary_sha256":"cd","error":"gagal"} )", true},
      {"{" + eight + "}", false},                           // no error member
      {"{" + eight + R"(,"error":"","error":""})", false},  // a member twice
      {"{" + eight + R"(,"error":null})", false},           // wrong type
      {"{" + eight + R"(,"error":""} x)", false},           // trailing text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Each case overwrites the same item, so one body never affects the next read.
    store_update(c.body);
    auto status = get_update_status(pool(), "update");
    if (!c.readable) {
      ASSERT_FALSE(status.has_value());
      EXPECT_EQ(status.error().status, 500);
      EXPECT_EQ(status.error().message, "Format data tidak valid");
      continue;
    }
    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_EQ(status->checked_at, 1700000000);
    EXPECT_TRUE(status->newer);
    EXPECT_EQ(status->latest, "1.1.0");
  }
  // Stored again after the loop because the last body in the loop was unreadable.
  store_update("{" + eight + R"(,"error":"","extra":1})");
  EXPECT_EQ(get_update_status(pool(), "update")->binary_sha256, "");
}

}  // namespace
}  // namespace tavro::test
