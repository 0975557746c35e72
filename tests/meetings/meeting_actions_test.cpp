/*
 * Tests complete_meeting_info and invitation_ics against the booking fixture's store. It covers
 * which meetings may be completed, how inputs are trimmed and checked, when the review mark
 * clears, which audit entries are written, and the refusals before confirmation. Meetings are set
 * up with book_confirmed, submit_booking, confirm and edit_meeting, and the stored result is read
 * back through meeting(id) to check it matches what the call returned.
 */
#include <gtest/gtest.h>

#include "meetings/booking_fixture.hpp"
#include "meetings/meeting_actions.hpp"
#include "records/json.hpp"
#include "store/items.hpp"

namespace tavro::test {
namespace {

class MeetingActions : public BookingFixture {};

// Completion stores the trimmed texts; only "reviewed" clears the review mark, and the audit
// action says which of the two it was. Imported and running meetings may be completed.
TEST_F(MeetingActions, InformationCompletionLabelsAndReviewMark) {
  const std::string id = book_confirmed("h1", nine(), "Impor");
  // Marking the meeting external, live and in need of review shows that completion accepts
  // imported and running meetings.
  edit_meeting(id, [](Meeting& m) {
    m.source = MeetingSource::external;
    m.execution = MeetingExecution::live;
    m.needs_review = true;
  });
  // Advancing the clock a minute lets updated_at be checked against the new now() rather than the
  // booking time.
  set_now(now() + 60);
  // Fields in order are division, requester, contact, PIC, participants and reviewed. The blanks
  // around " Sari " and "Budi " are there to be trimmed.
  MeetingInfoUpdate info{"Keuangan", " Sari ", "", "Budi ", 7, false};
  auto done = complete_meeting_info(pool(), id, info, "Ani (ani@example.id)");
  ASSERT_TRUE(done.has_value()) << done.error().message;
  // With reviewed false the review mark is left set.
  EXPECT_TRUE(done->needs_review);
  EXPECT_EQ(done->input.requester, "Sari");
  EXPECT_EQ(done->input.pic, "Budi");
  EXPECT_EQ(done->input.contact, "");
  EXPECT_EQ(done->input.participants, 7);
  EXPECT_EQ(done->updated_at, now());
  EXPECT_EQ(meeting(id), *done);
  info.reviewed = true;
  ASSERT_TRUE(complete_meeting_info(pool(), id, info, "Ani (ani@example.id)").has_value());
  EXPECT_FALSE(meeting(id).needs_review);
  // One audit entry per call: the first call logs completion, and the second, with reviewed set,
  // logs the review instead.
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='audit' AND body LIKE "
                  "'%Informasi meeting dilengkapi%'"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='audit' AND body LIKE "
                  "'%Meeting ditinjau%'"),
            1);
  const std::string refusal = "Lengkapi divisi, pemohon, dan PIC; peserta minimal 1";
  // A blank division, zero participants and a 101-byte PIC all get the same refusal message.
  for (const auto& bad : {MeetingInfoUpdate{"  ", "Ani", "", "Budi", 5, false},
                          MeetingInfoUpdate{"HR", "Ani", "", "Budi", 0, false},
                          MeetingInfoUpdate{"HR", "Ani", "", std::string(101, 'p'), 5, false}}) {
    EXPECT_EQ(complete_meeting_info(pool(), id, bad, "a").error().message, refusal);
  }
  // 100000 participants is accepted; 100001 is refused further down.
  EXPECT_TRUE(complete_meeting_info(pool(), id,
                                    MeetingInfoUpdate{"HR", "Ani", "", "Budi", 100000, false}, "a")
                  .has_value());
  EXPECT_EQ(complete_meeting_info(pool(), "tidak-ada", info, "a").error().status, 404);
  edit_meeting(id, [](Meeting& m) { m.status = MeetingStatus::cancelled; });
  // A missing id answers 404; a cancelled meeting answers 409.
  EXPECT_EQ(complete_meeting_info(pool(), id, info, "a").error().status, 409);
}

TEST_F(MeetingActions, InformationCompletionAndInvitation) {
  auto booked = submit_booking(place(), submission("h1", nine(), 3600, "Info"), "x");
  ASSERT_TRUE(booked.has_value());
  const std::string id = booked->meeting_id.value();
  MeetingInfoUpdate info{"  Keuangan ", "Ani", "", "Budi", 100000, true};
  // Before confirmation both completion and the invitation are refused, each with its own message.
  EXPECT_EQ(complete_meeting_info(pool(), id, info, "a").error().message,
            "Informasi dapat dilengkapi setelah meeting terkonfirmasi");
  EXPECT_EQ(invitation_ics(pool(), id).error().message,
            "Undangan tersedia setelah meeting terkonfirmasi");
  confirm(id);
  edit_meeting(id, [](Meeting& m) { m.needs_review = true; });
  auto done = complete_meeting_info(pool(), id, info, "a");
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->input.division, "Keuangan");
  // reviewed true clears the mark, and the revision stays at the 1 given by confirmation.
  EXPECT_FALSE(done->needs_review);
  EXPECT_EQ(done->revision, 1);
  info.participants = 100001;
  // The out-of-range count gets 400 even for an unknown id that would otherwise answer 404, so
  // input is checked before the meeting is looked up.
  EXPECT_EQ(complete_meeting_info(pool(), "missing", info, "a").error().status, 400);
  info.participants = 5;
  // A 200-character contact plus a trailing blank is refused with 400.
  info.contact = std::string(200, 'c') + " ";
  EXPECT_EQ(complete_meeting_info(pool(), id, info, "a").error().status, 400);
  auto ics = invitation_ics(pool(), id);
  ASSERT_TRUE(ics.has_value());
  EXPECT_NE(ics->find("METHOD:PUBLISH\r\n"), std::string::npos);
  // No calendar name is passed, so the invitation has no X-WR-CALNAME line.
  EXPECT_EQ(ics->find("X-WR-CALNAME"), std::string::npos);
  EXPECT_NE(ics->find("UID:" + id + "@tavro-meeting"), std::string::npos);
}

}  // namespace
}  // namespace tavro::test
