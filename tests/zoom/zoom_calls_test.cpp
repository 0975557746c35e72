#include "zoom/zoom_calls.hpp"

#include <gtest/gtest.h>

#include "zoom/zoom_fixture.hpp"

namespace tavro::test {
namespace {

using test::ZoomFixture;

TEST(ZoomCalls, GetAndDeleteMeeting) {
  ZoomFixture f;
  f.zoom.add_user({{"id", "u1"}});
  std::string id = f.zoom.add_meeting("u1", {{"topic", "Rapat"}});

  auto got = zoom_get_meeting(f.state, f.host(), id);
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["topic"], "Rapat");

  ASSERT_TRUE(zoom_delete_meeting(f.state, f.host(), id, std::string_view("1700000000000")));
  EXPECT_EQ(f.zoom.deleted_occurrences(id), std::vector<std::string>{"1700000000000"});
  auto with_occurrence = f.zoom.requests_to("DELETE", "/v2/meetings/" + id);
  ASSERT_EQ(with_occurrence.size(), 1u);
  EXPECT_EQ(with_occurrence[0].target, "/v2/meetings/" + id + "?occurrence_id=1700000000000");

  auto deleted = zoom_delete_meeting(f.state, f.host(), id, std::nullopt);
  ASSERT_TRUE(deleted);
  EXPECT_EQ(*deleted, nlohmann::json::object());
  EXPECT_EQ(f.zoom.requests_to("DELETE", "/v2/meetings/" + id).back().target, "/v2/meetings/" + id);

  // Gone from Zoom: a delete still succeeds, a get is a 404.
  auto again = zoom_delete_meeting(f.state, f.host(), id, std::nullopt);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, nlohmann::json::object());
  auto missing = zoom_get_meeting(f.state, f.host(), id);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), ZoomError("Meeting atau pengguna tidak ditemukan di Zoom", 60, 404));
}

TEST(ZoomCalls, DeleteKeepsOtherFailures) {
  ZoomFixture f;
  f.zoom.server().once("DELETE", "/v2/meetings/9", json_response(500, "{}"));
  auto answer = zoom_delete_meeting(f.state, f.host(), "9", std::nullopt);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().status, 500);
}

TEST(ZoomCalls, CountUsersAlwaysAsksForAFreshToken) {
  ZoomFixture f;
  for (int i = 0; i < 3; ++i) f.zoom.add_user({{"id", "u" + std::to_string(i)}});
  auto count = zoom_count_users(f.state, f.connection());
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 3);
  ASSERT_TRUE(zoom_count_users(f.state, f.connection()));
  EXPECT_EQ(f.zoom.token_requests(), 2);
  EXPECT_EQ(f.zoom.requests_to("GET", "/v2/users").back().query, "status=active&page_size=1");

  struct Case {
    std::string body;
    std::int64_t count;
  };
  for (const auto& c :
       {Case{R"({"total_records":0,"users":[]})", 0}, Case{R"({"users":[{},{},{}]})", 3},
        Case{R"({"total_records":1.5})", 0}, Case{"[]", 0}}) {
    f.zoom.server().once("GET", "/v2/users", json_response(200, c.body));
    auto n = zoom_count_users(f.state, f.connection());
    ASSERT_TRUE(n) << c.body;
    EXPECT_EQ(*n, c.count) << c.body;
  }
}

TEST(ZoomCalls, ListUsersPageByPage) {
  ZoomFixture f;
  for (int i = 0; i < 301; ++i) f.zoom.add_user({{"id", "u" + std::to_string(i)}});
  auto users = zoom_list_users(f.state, f.connection());
  ASSERT_TRUE(users);
  ASSERT_EQ(users->size(), 301u);
  EXPECT_EQ(users->back().id, "u300");
  auto pages = f.zoom.requests_to("GET", "/v2/users");
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].query, "status=active&page_size=300&next_page_token=");
  EXPECT_EQ(pages[1].query, "status=active&page_size=300&next_page_token=p300");
}

Response page(int first, int count, std::string next) {
  nlohmann::json users = nlohmann::json::array();
  for (int i = first; i < first + count; ++i) users.push_back({{"id", "u" + std::to_string(i)}});
  return json_response(200, nlohmann::json{{"users", users}, {"next_page_token", next}}.dump());
}

TEST(ZoomCalls, ListUsersFailures) {
  const ZoomError dropped("Koneksi ke Zoom terputus; hasil perlu diverifikasi", 60, 0);
  {
    ZoomFixture f;  // the second page repeats the first page's token
    f.zoom.server().once("GET", "/v2/users", page(0, 2, "t1"));
    f.zoom.server().once("GET", "/v2/users", page(2, 2, "t1"));
    auto users = zoom_list_users(f.state, f.connection());
    ASSERT_FALSE(users);
    EXPECT_EQ(users.error(), dropped);
  }
  {
    ZoomFixture f;  // tokens that alternate never repeat the last one: the page bound ends it
    f.zoom.server().on("GET", "/v2/users",
                       [n = std::make_shared<int>(0)](const test::RecordedRequest&) {
                         return page(0, 1, ++*n % 2 == 0 ? "a" : "b");
                       });
    auto users = zoom_list_users(f.state, f.connection());
    ASSERT_FALSE(users);
    EXPECT_EQ(users.error(), dropped);
    EXPECT_EQ(f.zoom.requests_to("GET", "/v2/users").size(),
              static_cast<std::size_t>(kZoomUserPageLimit));
  }
  {
    ZoomFixture f;  // no users array
    f.zoom.server().once("GET", "/v2/users", json_response(200, R"({"users":{}})"));
    auto users = zoom_list_users(f.state, f.connection());
    ASSERT_FALSE(users);
    EXPECT_EQ(users.error(), dropped);
  }
  {
    ZoomFixture f;  // a failing later page drops what was collected
    f.zoom.server().once("GET", "/v2/users", page(0, 2, "t1"));
    f.zoom.server().once("GET", "/v2/users", json_response(500, "{}"));
    auto users = zoom_list_users(f.state, f.connection());
    ASSERT_FALSE(users);
    EXPECT_EQ(users.error().status, 500);
  }
}

TEST(ZoomCalls, ListUsersStopsAbove5000) {
  ZoomFixture f;
  for (int p = 0; p < 16; ++p) {
    f.zoom.server().once("GET", "/v2/users", page(p * 300, 300, "t" + std::to_string(p + 1)));
  }
  f.zoom.server().once("GET", "/v2/users", page(4800, 201, "t17"));
  f.zoom.server().once("GET", "/v2/users", page(0, 1, ""));
  auto users = zoom_list_users(f.state, f.connection());
  ASSERT_TRUE(users);
  EXPECT_EQ(users->size(), 5001u);
  EXPECT_EQ(f.zoom.requests_to("GET", "/v2/users").size(), 17u);
}

TEST(ZoomCalls, UserFieldsFromZoom) {
  struct Case {
    nlohmann::json value;
    std::optional<ZoomUser> user;
  };
  const std::vector<Case> cases = {
      {{{"id", "u"},
        {"email", "a@x"},
        {"display_name", " Ani "},
        {"status", "pending"},
        {"type", 2}},
       ZoomUser{"u", "a@x", " Ani ", "pending", 2}},
      {{{"id", "u"}, {"display_name", ""}, {"first_name", "Budi"}},
       ZoomUser{"u", "", "Budi", "active", 1}},
      {{{"id", "u"}, {"first_name", "Budi"}, {"last_name", "Santoso"}, {"type", 2.0}},
       ZoomUser{"u", "", "Budi Santoso", "active", 1}},
      {{{"id", "u"}, {"email", "c@x"}, {"display_name", "  "}},
       ZoomUser{"u", "c@x", "c@x", "active", 1}},
      {{{"id", "u"}, {"last_name", 5}}, ZoomUser{"u", "", "u", "active", 1}},
      {{{"id", 7}}, std::nullopt},
      {"u", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(zoom_user_from_value(c.value), c.user) << c.value.dump();
}

TEST(ZoomCalls, UserCapacity) {
  struct Case {
    nlohmann::json settings;
    std::optional<std::int64_t> capacity;
  };
  const std::vector<Case> cases = {
      {{{"feature",
         {{"meeting_capacity", 300}, {"large_meeting", true}, {"large_meeting_capacity", 500}}}},
       500},
      {{{"feature",
         {{"meeting_capacity", 300}, {"large_meeting", false}, {"large_meeting_capacity", 500}}}},
       300},
      {{{"feature", {{"large_meeting", true}, {"large_meeting_capacity", 500}}}}, std::nullopt},
      {{{"feature", {{"meeting_capacity", "300"}}}}, std::nullopt},
      {nlohmann::json::object(), std::nullopt},
  };
  for (const auto& c : cases) {
    ZoomFixture f;
    f.zoom.add_user({{"id", "u1"}}, c.settings);
    EXPECT_EQ(zoom_user_capacity(f.state, f.connection(), "u1"), c.capacity) << c.settings.dump();
  }
  ZoomFixture f;  // a failing settings call is no capacity
  f.zoom.server().once("GET", "/v2/users/u1/settings", json_response(404, "{}"));
  EXPECT_EQ(zoom_user_capacity(f.state, f.connection(), "u1"), std::nullopt);
}

}  // namespace
}  // namespace tavro::test
