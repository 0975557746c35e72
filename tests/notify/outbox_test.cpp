/*
 * Checks insert_outbox_email, which queues an outbox record inside a write transaction, and
 * get_smtp_settings. Queueing stores nothing, yet still reports success, when mail is not enabled,
 * when there are no recipients, or when the settings cannot be read. A stored record has sorted,
 * deduplicated recipients and times from the pool's clock. emails() parses the raw stored bodies,
 * so member names and values are checked as written.
 */
#include "notify/outbox.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "notify/smtp_settings.hpp"
#include "store/items.hpp"
#include "store/write_tx.hpp"
#include "support/mail_settings.hpp"
#include "support/stored_ids.hpp"
#include "support/test_db.hpp"

namespace tavro::test {
namespace {

class Outbox : public ::testing::Test {
 protected:
  void SetUp() override {
    // Queued records take their created_at and next_at from this fixed clock.
    pool_ = db_.connect(Clock([] { return std::int64_t{1'700'000'000}; }));
  }

  void store_smtp(bool enabled) {
    auto tx = begin_write(*pool_).value();
    ASSERT_TRUE(test::store_mail_settings(tx, enabled).has_value());
    ASSERT_TRUE(tx.commit().has_value());
  }

  void queue(std::vector<std::string> to, std::optional<CalendarPart> calendar = std::nullopt) {
    auto tx = begin_write(*pool_).value();
    ASSERT_TRUE(insert_outbox_email(tx, std::move(to), "Subjek", "Isi", "v1:ab:cd",
                                    std::move(calendar), 1'700'001'800)
                    .has_value());
    ASSERT_TRUE(tx.commit().has_value());
  }

  std::vector<nlohmann::json> emails() {
    std::vector<nlohmann::json> out;
    for (const auto& t : item_bodies(*pool_, "email").value()) {
      out.push_back(nlohmann::json::parse(t, nullptr, false, false));
    }
    return out;
  }

  test::TestDb db_;
  std::shared_ptr<Pool> pool_;
};

// Nothing is stored before any settings exist, with sending switched off, or with an empty
// recipient list.
TEST_F(Outbox, NothingIsQueuedWithoutEnabledMail) {
  queue({"a@kantor.id"});
  store_smtp(false);
  queue({"a@kantor.id"});
  store_smtp(true);
  queue({});
  EXPECT_TRUE(emails().empty());
}

TEST_F(Outbox, QueuedRecordTakesSortedRecipientsAndGivenParts) {
  store_smtp(true);
  queue({"b@x.id", "a@x.id", "B@x.id", "b@x.id"});
  auto list = emails();
  ASSERT_EQ(list.size(), 1u);
  const auto& e = list[0];
  EXPECT_EQ(e["to"], nlohmann::json::array({"B@x.id", "a@x.id", "b@x.id"}));
  // Without a calendar, ics is stored as null and ics_method as an empty string.
  EXPECT_TRUE(e["ics"].is_null());
  EXPECT_EQ(e["ics_method"], "");
  EXPECT_EQ(e["status"], "queued");
  EXPECT_EQ(e["attempts"], 0);
  EXPECT_EQ(e["next_at"], 1'700'000'000);
  EXPECT_EQ(e["created_at"], 1'700'000'000);
  EXPECT_EQ(e["secret"], "v1:ab:cd");
  EXPECT_EQ(e["expires_at"], 1'700'001'800);
  // Stored in declaration order, all thirteen members.
  std::string text = get_item_text(*pool_, "email", e["id"].get<std::string>()).value();
  EXPECT_TRUE(text.starts_with("{\"id\":")) << text;
  EXPECT_NE(text.find("\"secret\":\"v1:ab:cd\",\"expires_at\":1700001800}"), std::string::npos);

  queue({"c@x.id"}, CalendarPart{"BEGIN:VCALENDAR", "REQUEST"});
  bool found = false;
  for (const auto& m : emails()) {
    if (m["to"][0] == "c@x.id") {
      found = true;
      EXPECT_EQ(m["ics"], "BEGIN:VCALENDAR");
      EXPECT_EQ(m["ics_method"], "REQUEST");
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(Outbox, SettingsReader) {
  auto dflt = get_smtp_settings(*pool_);
  ASSERT_TRUE(dflt.has_value());
  EXPECT_EQ(*dflt, default_smtp());
  EXPECT_EQ(dflt->port, 587);
  EXPECT_EQ(dflt->from_name, "Tavro Meeting");
  {
    auto tx = begin_write(*pool_).value();
    // A settings item with only enabled cannot be read, and the reader returns an error instead of
    // the defaults.
    ASSERT_TRUE(put_item_text(tx, "setting", "smtp", R"({"enabled":true})").has_value());
    ASSERT_TRUE(tx.commit().has_value());
  }
  auto bad = get_smtp_settings(*pool_);
  ASSERT_TRUE(bad.has_error());
  EXPECT_EQ(bad.error().message, "Format data tidak valid");
  // Queueing still succeeds and stores nothing when the settings cannot be read.
  queue({"a@kantor.id"});
  EXPECT_TRUE(emails().empty());
}

}  // namespace
}  // namespace tavro::test
