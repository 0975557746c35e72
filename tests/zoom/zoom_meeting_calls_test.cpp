/*
 * Drives the meeting helpers against the fake Zoom: create, update with and without an occurrence,
 * list, and the failures on 404 and on malformed pages. Results are checked both by return value
 * and by the exact requests the fake recorded.
 */
#include <gtest/gtest.h>

#include "support/fake_zoom.hpp"
#include "zoom/zoom_calls.hpp"
#include "zoom/zoom_fixture.hpp"

namespace tavro::test {
namespace {

using test::ZoomFixture;

TEST(ZoomMeetingCalls, CreateUpdateAndList) {
  ZoomFixture f;
  // The user must exist in the fake, since host() maps to u1 and the create goes to that user's
  // meetings path.
  f.zoom.add_user({{"id", "u1"}});

  auto created = zoom_create_meeting(f.state, f.host(), {{"topic", "Rapat"}, {"type", 2}});
  ASSERT_TRUE(created);
  auto id = json_id_text(*created);
  ASSERT_TRUE(id);
  EXPECT_EQ(f.zoom.requests_to("POST", "/v2/users/u1/meetings").size(), 1u);

  ASSERT_TRUE(zoom_update_meeting(f.state, f.host(), *id, {{"topic", "Rapat baru"}}, std::nullopt));
  EXPECT_EQ((*f.zoom.meeting(*id))["topic"], "Rapat baru");
  ASSERT_TRUE(
      zoom_update_meeting(f.state, f.host(), *id, {{"agenda", "x"}}, std::string_view("occ 1")));
  auto patches = f.zoom.requests_to("PATCH", "/v2/meetings/" + *id);
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_EQ(patches[0].target, "/v2/meetings/" + *id);
  // The occurrence id goes into the query with its space encoded as '+', so "occ 1" becomes
  // "occ+1".
  EXPECT_EQ(patches[1].target, "/v2/meetings/" + *id + "?occurrence_id=occ+1");

  auto listed = zoom_list_user_meetings(f.state, f.host());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(json_id_text((*listed)[0]), id);
  auto lists = f.zoom.requests_to("GET", "/v2/users/u1/meetings");
  ASSERT_EQ(lists.size(), 1u);
  // The first page asks for scheduled meetings, 300 per page, with an empty next_page_token. The
  // single recorded GET shows listing stopped after the fake's first answer.
  EXPECT_EQ(lists[0].target, "/v2/users/u1/meetings?type=scheduled&page_size=300&next_page_token=");

  // An update of a meeting Zoom no longer knows is a plain 404 failure.
  auto gone = zoom_update_meeting(f.state, f.host(), "999", {{"topic", "x"}}, std::nullopt);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().status, 404);
}

TEST(ZoomMeetingCalls, ListingRefusesBrokenPages) {
  ZoomFixture f;
  f.zoom.add_user({{"id", "u1"}});
  // Two one-shot answers carry the same next_page_token t1, so the second page would lead back to
  // t1. The listing fails with the dropped-connection message instead of looping or accepting it.
  f.zoom.server().once(
      "GET", "/v2/users/u1/meetings",
      json_response(
          200, nlohmann::json({{"next_page_token", "t1"}, {"meetings", {{{"id", 1}}}}}).dump()));
  f.zoom.server().once(
      "GET", "/v2/users/u1/meetings",
      json_response(
          200, nlohmann::json({{"next_page_token", "t1"}, {"meetings", {{{"id", 2}}}}}).dump()));
  auto repeated = zoom_list_user_meetings(f.state, f.host());
  ASSERT_FALSE(repeated);
  EXPECT_EQ(repeated.error(), zoom_dropped_message());

  // A 200 body with no meetings array is refused too, checked here by its message text.
  f.zoom.server().once("GET", "/v2/users/u1/meetings",
                       json_response(200, nlohmann::json({{"total_records", 0}}).dump()));
  auto no_array = zoom_list_user_meetings(f.state, f.host());
  ASSERT_FALSE(no_array);
  EXPECT_EQ(no_array.error().message, "Koneksi ke Zoom terputus; hasil perlu diverifikasi");
}

}  // namespace
}  // namespace tavro::test
