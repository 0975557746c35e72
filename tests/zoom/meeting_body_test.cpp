/*
 * Checks the Zoom meeting and recurrence request bodies against fixed expected values. This covers
 * the UTC start time with the zone named apart, whole-minute durations, agenda trimming with the
 * booking reference appended, settings chosen by start method, passcode handling, and weekday
 * numbering and day of month taken from the local date for a zone label.
 */
#include "zoom/meeting_body.hpp"

#include <gtest/gtest.h>

namespace tavro::test {
namespace {

// The agenda's leading spaces test trimming, and the alternative start method with its host fills
// alternative_hosts.
MeetingInput booked() {
  MeetingInput in;
  in.topic = "Rapat anggaran";
  in.agenda = "  Bahas anggaran\nTahun 2026";
  in.host_id = "host-1";
  in.start_at = 1772416800;  // 2026-03-02 09:00 WIB
  in.end_at = 1772416800 + 90 * 60;
  in.participants = 10;
  in.start_method = StartMethod::alternative;
  in.waiting_room = true;
  in.alternative_host = "wakil@kantor.example";
  in.recording = "cloud";
  in.mute_on_entry = false;
  in.custom_passcode = "123456";
  return in;
}

TEST(ZoomMeetingBody, Golden) {
  auto body = zoom_meeting_body("m-1", booked(), "Asia/Jakarta");
  // start_time is written in UTC while timezone names the zone; the passcode becomes password with
  // default_password false.
  auto expected = nlohmann::json::parse(R"({
    "topic": "Rapat anggaran",
    "type": 2,
    "start_time": "2026-03-02T02:00:00Z",
    "duration": 90,
    "timezone": "Asia/Jakarta",
    "agenda": "Bahas anggaran\nTahun 2026\nReferensi pemesanan: m-1",
    "password": "123456",
    "settings": {
      "use_pmi": false,
      "waiting_room": true,
      "join_before_host": false,
      "jbh_time": 5,
      "mute_upon_entry": false,
      "auto_recording": "cloud",
      "default_password": false,
      "alternative_hosts": "wakil@kantor.example"
    }
  })");
  EXPECT_EQ(body, expected) << body.dump(2);
}

TEST(ZoomMeetingBody, Variants) {
  MeetingInput in = booked();
  in.agenda = "";
  in.start_method = StartMethod::it;
  in.custom_passcode = "";
  // 119 seconds divided by 60 gives 1 minute.
  in.end_at = in.start_at + 119;  // whole minutes, truncated
  auto body = zoom_meeting_body("s-9", in, "Asia/Makassar");
  EXPECT_EQ(body["agenda"], "Referensi pemesanan: s-9");
  EXPECT_EQ(body["settings"]["alternative_hosts"], "");
  EXPECT_EQ(body["settings"]["default_password"], true);
  EXPECT_FALSE(body.contains("password"));
  EXPECT_EQ(body["duration"], 1);
  EXPECT_EQ(body["timezone"], "Asia/Makassar");

  in.start_method = StartMethod::before_host;
  in.agenda = "\t\n Ringkas  ";
  body = zoom_meeting_body("m-2", in, "Asia/Jakarta");
  EXPECT_EQ(body["settings"]["join_before_host"], true);
  // Only the start of the whole text is trimmed; the agenda's own end stays.
  EXPECT_EQ(body["agenda"], "Ringkas  \nReferensi pemesanan: m-2");

  // -90 divided by 60 gives -1, not -2.
  in.end_at = in.start_at - 90;  // truncation towards zero
  EXPECT_EQ(zoom_meeting_body("m", in, "Asia/Jakarta")["duration"], -1);
}

TEST(ZoomRecurrenceBody, ByKind) {
  Recurrence daily{RecurrenceKind::daily, 2, {}, std::nullopt, std::nullopt};
  EXPECT_EQ(zoom_recurrence_body(daily, 1772416800, 5, "WIB"),
            nlohmann::json({{"type", 1}, {"repeat_interval", 2}, {"end_times", 5}}));

  // Each day d becomes d mod 7 + 1, so 1, 3, 5 give "2,4,6". end_times comes from the count
  // argument (7), not from this 10.
  Recurrence weekly{RecurrenceKind::weekly, 1, {1, 3, 5}, 10, std::nullopt};
  EXPECT_EQ(zoom_recurrence_body(weekly, 1772416800, 7, "WIB"),
            nlohmann::json(
                {{"type", 2}, {"repeat_interval", 1}, {"weekly_days", "2,4,6"}, {"end_times", 7}}));

  // 23:30 UTC on the 14th is the 15th in WIB.
  Recurrence monthly{RecurrenceKind::monthly, 1, {}, std::nullopt, std::nullopt};
  EXPECT_EQ(
      zoom_recurrence_body(monthly, 1773531000, 3, "WIB"),
      nlohmann::json({{"type", 3}, {"repeat_interval", 1}, {"monthly_day", 15}, {"end_times", 3}}));
  // Eight hours earlier is 15:30 UTC, 22:30 in WIB, still the 14th.
  EXPECT_EQ(zoom_recurrence_body(monthly, 1773531000 - 8 * 3600, 3, "WIB")["monthly_day"], 14);
}

TEST(ZoomRecurrenceBody, WeeklyDays) {
  auto days = [](std::vector<std::uint8_t> weekdays, std::int64_t start, std::string label) {
    return zoom_weekly_days(
        Recurrence{RecurrenceKind::weekly, 1, std::move(weekdays), std::nullopt, std::nullopt},
        start, label);
  };
  EXPECT_EQ(days({7}, 0, "WIB"), "1");
  // Order and duplicates are kept: 6 becomes 7 and each 1 becomes 2.
  EXPECT_EQ(days({6, 1, 1}, 0, "WIB"), "7,2,2");
  // Empty: the weekday of the first local date, 2026-03-04, a Wednesday.
  EXPECT_EQ(days({}, 1772586000, "WIB"), "4");
  // 20:00 UTC on Tuesday 3 March is already Wednesday in WIT.
  EXPECT_EQ(days({}, 1772568000, "WIT"), "4");
  // Six hours earlier is 14:00 UTC, 23:00 in WIT, still Tuesday.
  EXPECT_EQ(days({}, 1772568000 - 6 * 3600, "WIT"), "3");
}

}  // namespace
}  // namespace tavro::test
