/*
 * Tests the JSON and query readers and writers for meeting records, meeting inputs, booking and
 * patch bodies, availability queries and request records. They pin the exact error text, including
 * the line and column where a fault is reported, and the exact key order of each writer. A
 * meeting's input fields are read flattened into the meeting object. The own fields of a booking
 * or meeting are checked before the flattened part, and faults in the flattened part are reported
 * at the end of the whole object. `write_text` keeps declaration order, while `*_to_value` builds
 * a `nlohmann::json` object whose dump sorts keys alphabetically.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "records/booking.hpp"
#include "records/meeting.hpp"
#include "records/request.hpp"

namespace tavro::test {
namespace {

// The flattened input keys without braces, so they can be spliced into bodies. It leaves out
// alternative_host, recording, mute_on_entry and custom_passcode, so readers must supply those
// defaults.
const std::string kInput =
    R"("topic":"Rapat","division":"TI","requester":"Ani","contact":"","pic":"Budi",)"
    R"("agenda":"","host_id":"h1","start_at":1700000000,"end_at":1700003600,)"
    R"("participants":10,"start_method":"it","waiting_room":true)";
// The meeting's own required keys, also without braces, for splicing after kInput.
const std::string kOwn =
    R"("status":"pending","execution":"scheduled","source":"app","created_at":1,)"
    R"("updated_at":2,"revision":1)";

// Gives an empty string on success, so a case that should fail but decodes compares unequal to its
// expected text.
std::string fail_text(const JsonResult<Meeting>& r) { return r ? "" : r.error().text(); }

TEST(MeetingRecord, ReadsDefaultsAndWritesAllKeysInDeclarationOrder) {
  // The unknown "extra" member must be skipped on read and must not appear in the written text
  // below.
  auto m = decode_meeting("{\"id\":\"m1\"," + kInput + "," + kOwn + ",\"extra\":[{\"a\":1}]}");
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->input.recording, "none");
  EXPECT_TRUE(m->input.mute_on_entry);
  EXPECT_EQ(m->event_at, 0);
  EXPECT_FALSE(m->needs_review);
  EXPECT_EQ(write_text(*m),
            "{\"id\":\"m1\"," + kInput +
                R"(,"alternative_host":"","recording":"none","mute_on_entry":true,)"
                R"("custom_passcode":"","zoom_id":null,"join_url":null,)" +
                kOwn +
                R"(,"actual_start":null,"actual_end":null,"session_uuid":null,"event_at":0,)"
                R"("needs_review":false,"passcode":null,"series_id":null,"occurrence_id":null,)"
                R"("replaces":null,"moved_to":null})");
  // Round trip: the written text must decode back to an equal record.
  EXPECT_EQ(decode_meeting(write_text(*m)).value(), *m);
  // The `nlohmann::json` object sorts its keys, so this dump starts with actual_end rather than
  // id, unlike write_text.
  std::string value = dump_json(meeting_to_value(*m));
  EXPECT_TRUE(value.starts_with(R"({"actual_end":null,"actual_start":null,"agenda":"",)"
                                R"("alternative_host":"")"))
      << value;
  EXPECT_LT(value.find("\"id\""), value.find("\"topic\""));
}

// Column numbers here work out as follows. A missing field, and any fault in a flattened field, is
// reported at the end of the object: 93 is the full length of the first body. A duplicate own
// field is reported just after its key: `,"revision"` is 11 characters. A duplicate flattened
// field gets the whole tail: `,"topic":"again"}` is 17.
TEST(MeetingRecord, FailuresOfOwnFieldsComeBeforeTheFlattenedPart) {
  const std::string all = "{\"id\":\"m1\"," + kInput + "," + kOwn;
  // The participants case also lacks topic, yet reports the type fault, so a wrong type in a
  // present field beats a missing flattened field.
  const std::vector<std::pair<std::string, std::string>> cases = {
      // own "status" missing beats the flattened "topic"
      {R"({"id":"m1","execution":"scheduled","source":"app","created_at":1,"updated_at":2,)"
       R"("revision":1})",
       "missing field `status` at line 1 column 93"},
      {all + ",\"topic\":\"again\"}",
       "duplicate field `topic` at line 1 column " + std::to_string(all.size() + 17)},
      {all + ",\"revision\":2}",
       "duplicate field `revision` at line 1 column " + std::to_string(all.size() + 11)},
      {"{\"id\":\"m1\"," + kOwn + R"(,"participants":"x"})",
       "invalid type: string \"x\", expected i64 at line 1 column " +
           std::to_string(11 + kOwn.size() + 20)},
      {"[\"m1\"]", "invalid type: sequence, expected struct Meeting at line 1 column 0"},
      {all + ",\"recording\":null}",
       "invalid type: null, expected a string at line 1 column " + std::to_string(all.size() + 18)},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(fail_text(decode_meeting(input)), expected) << input;
  // custom_passcode accepts null and reads it as empty, whereas recording rejects null in the last
  // case above.
  auto with_null_passcode = decode_meeting(all + ",\"custom_passcode\":null,\"zoom_id\":null}");
  ASSERT_TRUE(with_null_passcode);
  EXPECT_EQ(with_null_passcode->input.custom_passcode, "");
}

// The array form reads fields by position. Twelve elements suffice because the rest take defaults,
// yet the length error names all 16 fields; column 40 is the length of the eleven-element text.
TEST(MeetingInputRecord, ArrayFormAndValueOrder) {
  auto in = decode_stored_meeting_input(R"(["t","d","r","c","p","a","h",1,2,3,"it",false])");
  ASSERT_TRUE(in);
  EXPECT_EQ(in->recording, "none");
  EXPECT_EQ(
      decode_stored_meeting_input(R"(["t","d","r","c","p","a","h",1,2,3,"it"])").error().text(),
      "invalid length 11, expected struct MeetingInput with 16 elements at line 1 column 40");
  EXPECT_EQ(dump_json(meeting_input_to_value(*in)),
            R"({"agenda":"a","alternative_host":"","contact":"c","custom_passcode":"",)"
            R"("division":"d","end_at":2,"host_id":"h","mute_on_entry":true,"participants":3,)"
            R"("pic":"p","recording":"none","requester":"r","start_at":1,"start_method":"it",)"
            R"("topic":"t","waiting_room":false})");
  // Reading from a parsed value rather than text carries no position, so the message has no line
  // and column suffix.
  EXPECT_EQ(decode_meeting_input(nlohmann::json::object()).error().text(), "missing field `topic`");
  // Indexes are zero-based over the 16 input fields, so custom_passcode is the last. Lookup is
  // case-sensitive, and an unknown name gives -1.
  EXPECT_EQ(meeting_input_field_from_name("custom_passcode"), 15);
  EXPECT_EQ(meeting_input_field_from_name("Topic"), -1);
}

TEST(BookingBody, PathsAndStatuses) {
  // Left open so each case can append its own members and the closing brace.
  const std::string body_head = "{" + kInput + ",\"idempotency_key\":\"k\"";
  auto ok = decode_booking("application/json",
                           body_head + R"(,"recurrence":{"kind":"weekly","interval":2},"tag":1})");
  // BodyRefusal carries text and status as fields, unlike the error of JsonResult, which has a
  // text() method.
  ASSERT_TRUE(ok) << ok.error().text;
  EXPECT_EQ(ok->recurrence->interval, 2);
  EXPECT_EQ(ok->input.topic, "Rapat");

  // A fault inside a nested object gets a dotted path prefix and status 422. Column 29 falls right
  // after the bad value "2".
  const std::string bad = R"({"recurrence":{"interval":"2"},"idempotency_key":"k"})";
  auto r = decode_booking("application/json", bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().status, 422);
  EXPECT_EQ(r.error().text,
            "Failed to deserialize the JSON body into the target type: recurrence.interval: "
            "invalid type: string \"2\", expected i64 at line 1 column 29");

  // missing idempotency_key before any fault of the booking fields; those carry no path
  EXPECT_EQ(decode_booking("application/json", R"({"topic":5})").error().text,
            "Failed to deserialize the JSON body into the target type: missing field "
            "`idempotency_key` at line 1 column 11");
  // Once idempotency_key is present, the flattened topic fault appears, with no path and at the
  // end of the object (column 33, the full length).
  EXPECT_EQ(decode_booking("application/json", R"({"topic":5,"idempotency_key":"k"})").error().text,
            "Failed to deserialize the JSON body into the target type: invalid type: integer `5`, "
            "expected a string at line 1 column 33");
  EXPECT_EQ(decode_booking("application/json", "[]").error().text,
            "Failed to deserialize the JSON body into the target type: invalid type: sequence, "
            "expected struct Booking at line 1 column 0");
  // A duplicate key inside recurrence names only the object as path, at column 32, just after the
  // second "kind" key.
  EXPECT_EQ(
      decode_booking("application/json", R"({"recurrence":{"kind":"a","kind":"b"}})").error().text,
      "Failed to deserialize the JSON body into the target type: recurrence: duplicate field "
      "`kind` at line 1 column 32");
}

// The array form needs exactly 17 elements: 15 input slots, then the revision, then the
// idempotency key. One short is a 422 decode failure, while one extra gives 400.
TEST(MeetingPatchBody, ArrayFormLengths) {
  std::string fifteen_nulls;
  for (int i = 0; i < 15; ++i) fifteen_nulls += "null,";
  auto full = decode_meeting_patch("application/json", "[" + fifteen_nulls + "3,\"k\"]");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->revision, 3);
  EXPECT_EQ(decode_meeting_patch("application/json", "[" + fifteen_nulls + "3]").error().status,
            422);
  EXPECT_EQ(
      decode_meeting_patch("application/json", "[" + fifteen_nulls + "3,\"k\",1]").error().status,
      400);
  EXPECT_EQ(decode_meeting_patch("application/json", R"({"revision":1})").error().text,
            "Failed to deserialize the JSON body into the target type: missing field "
            "`idempotency_key` at line 1 column 14");
}

TEST(AvailabilityQueryReader, Messages) {
  // %2B decodes to '+', which the integer reader accepts as a sign, while a raw '+' decodes to a
  // space. The unknown key x is ignored.
  auto q = decode_availability_query("start_at=1&end_at=%2B2&participants=3&exclude=a+b&x=y");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->end_at, 2);
  EXPECT_EQ(*q->exclude, "a b");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"end_at=1&participants=1", "missing field `start_at`"},
      {"start_at=1&start_at=2&end_at=1&participants=1", "duplicate field `start_at`"},
      {"start_at=&end_at=1&participants=1", "cannot parse integer from empty string"},
      {"start_at=1.5", "invalid digit found in string"},
      {"start_at=-", "invalid digit found in string"},
      {"start_at=9223372036854775808", "number too large to fit in target type"},
      {"start_at=-9223372036854775809", "number too small to fit in target type"},
  };
  for (const auto& [query, reason] : cases) {
    auto r = decode_availability_query(query);
    ASSERT_FALSE(r) << query;
    // Every query fault is a 400 with the same prefix and the integer parser's reason.
    EXPECT_EQ(r.error(), (BodyRefusal{400, "Failed to deserialize query string: " + reason}));
  }
  // The lowest i64 value reads without overflow, and zero participants passes this reader.
  EXPECT_TRUE(decode_availability_query("start_at=-9223372036854775808&end_at=0&participants=0"));
}

TEST(RequestRecordForm, WritesRecurrenceAndNulls) {
  RequestRecord r = default_request_record(MeetingInput{});
  r.id = "r1";
  r.status = RequestStatus::submitted;
  // The answer carries the status passed in, with the body as the record's JSON text.
  auto answer = write_request_record_json(r, 201);
  EXPECT_EQ(answer.status, 201);
  EXPECT_TRUE(answer.body.ends_with(
      R"("status":"submitted","note":"","created_at":0,"meeting_id":null,"owner_id":null,"recurrence":null})"));
  // The fields of Recurrence are positional here: kind, interval, weekdays, count, until. Empty
  // weekdays are written as [] and the absent options as null.
  r.recurrence = Recurrence{RecurrenceKind::weekly, 1, {}, std::nullopt, std::nullopt};
  EXPECT_TRUE(write_text(r).ends_with(
      R"("recurrence":{"kind":"weekly","interval":1,"weekdays":[],"count":null,"until":null}})"));
  EXPECT_EQ(decode_request_record(write_text(r)).value(), r);
  // The fault in the nested data object is reported at column 19, where that object closes.
  EXPECT_EQ(decode_request_record(R"({"id":"r","data":{},"status":"s","note":"","created_at":0})")
                .error()
                .text(),
            "missing field `topic` at line 1 column 19");
}

}  // namespace
}  // namespace tavro::test
