/*
 * Tests the status word wrapper used by record fields. A known word reads as its enumerator. An
 * unknown word keeps its exact text, equals no enumerator and is written back unchanged. The test
 * also checks that word_text and word_from_text are inverses for each enumerator.
 */
#include <gtest/gtest.h>

#include <string>

#include "records/meeting.hpp"
#include "records/operation.hpp"
#include "records/status_words.hpp"

namespace tavro::test {
namespace {

const std::string kInput =
    R"("topic":"Rapat","division":"TI","requester":"Ani","contact":"","pic":"Budi",)"
    R"("agenda":"","host_id":"h1","start_at":1700000000,"end_at":1700003600,)"
    R"("participants":10,"start_method":"it","waiting_room":true)";

// Builds a full meeting body with the given status and execution words, to exercise only those two
// fields.
std::string meeting_text(std::string_view status, std::string_view execution) {
  return "{\"id\":\"m1\"," + kInput + ",\"status\":\"" + std::string(status) +
         "\",\"execution\":\"" + std::string(execution) +
         "\",\"source\":\"app\",\"created_at\":1,\"updated_at\":2,\"revision\":1}";
}

TEST(StatusWords, KnownWordsReadAsTheirEnumerator) {
  auto m = decode_meeting(meeting_text("cancelling", "live"));
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_TRUE(m->status == MeetingStatus::cancelling);
  EXPECT_TRUE(m->execution == MeetingExecution::live);
  EXPECT_TRUE(m->source == MeetingSource::app);
  // value() yields the enumerator when the word is known.
  EXPECT_EQ(m->status.value(), MeetingStatus::cancelling);
}

// A word from another program version loads, matches nothing, and is written back unchanged.
TEST(StatusWords, UnknownWordsLoadMatchNothingAndRoundTrip) {
  // The empty word and a wrong-case spelling count as unknown, so matching is exact and
  // case-sensitive.
  for (std::string_view word : {"archived", "", "Confirmed"}) {
    SCOPED_TRACE(word);
    const std::string text = meeting_text(word, "scheduled");
    auto m = decode_meeting(text);
    ASSERT_TRUE(m) << m.error().text();
    EXPECT_FALSE(m->status.value());
    EXPECT_EQ(m->status.text(), word);
    for (auto e : {MeetingStatus::pending, MeetingStatus::confirmed, MeetingStatus::cancelled}) {
      EXPECT_FALSE(m->status == e);
    }
    // The unknown word is written in the status slot, still before execution.
    EXPECT_NE(write_text(*m).find("\"status\":\"" + std::string(word) + "\",\"execution\""),
              std::string::npos);
    EXPECT_EQ(decode_meeting(write_text(*m)).value(), *m);
    EXPECT_EQ(meeting_to_value(*m)["status"], word);
  }
}

TEST(StatusWords, EveryEnumeratorHasItsOwnText) {
  // Assumes seven OperationStatus enumerators numbered 0 to 6 with no gaps.
  for (int i = 0; i < 7; ++i) {
    auto e = static_cast<OperationStatus>(i);
    EXPECT_EQ(word_from_text<OperationStatus>(word_text(e)), e);
  }
  EXPECT_EQ(word_text(OperationAction::create_series), "create_series");
  EXPECT_EQ(Word<OperationAction>(OperationAction::cancel_series).text(), "cancel_series");
}

}  // namespace
}  // namespace tavro::test
