/*
 * Checks validate_meeting_input rule by rule against a fixed clock. Each case starts from a
 * booking that passes and changes one or two fields. It then expects either acceptance or the
 * message of the first rule that fails, so a case that breaks two rules shows which rule wins. The
 * table pins byte lengths, the 24-hour duration, the booking horizon, whole minutes, passcode
 * characters and the start-method rules, and every refusal must carry status 400.
 */
#include <gtest/gtest.h>

#include <functional>

#include "meetings/meeting_rules.hpp"

namespace tavro::test {
namespace {

constexpr std::int64_t kNow = 1767578400;  // a whole minute

// The defaults form a booking that passes every rule: it starts one hour after kNow and lasts one
// hour, both on whole minutes. It uses the "it" start method, so the alternative host is not
// checked.
struct Input {
  std::string topic = "Rapat", division = "IT", requester = "Ani", contact = "", pic = "Budi",
              agenda = "";
  std::int64_t start_at = kNow + 3600, end_at = kNow + 7200, participants = 10;
  std::string start_method = "it";
  bool waiting_room = true;
  std::string alternative_host = "", recording = "none", custom_passcode = "";
};

// The clock always answers kNow, so the past, minute and horizon rules give the same result on
// every run.
const Clock kClock{[] { return kNow; }};

// Returns nothing when the input is accepted, otherwise the refusal message. before is the gap
// before the meeting in minutes and horizon the booking horizon in days, both passed through. A
// refusal with any status other than 400 fails the test here.
std::optional<std::string> check(const std::function<void(Input&)>& edit, std::int64_t before = 10,
                                 std::int64_t horizon = 90) {
  Input in;
  edit(in);
  auto r = validate_meeting_input(in, before, horizon, kClock);
  if (r) return std::nullopt;
  EXPECT_EQ(r.error().status, 400);
  return r.error().message;
}

// Words are matched case-sensitively, so "Cloud" and "IT" are refused. before_host needs a gap of
// at least 5 minutes and the waiting room off, in that order. An alternative host must be one
// address with an @ and at most 200 bytes; "a@" plus 199 characters is 201 bytes.
TEST(MeetingRules, FirstFailingRuleAnswers) {
  const std::string kRequired = "Lengkapi judul (maks. 200 karakter), divisi, pemohon, dan PIC";
  const std::string kLong = "Isi formulir terlalu panjang";
  const std::string kWhen =
      "Jadwal harus di masa depan, durasi maksimal 24 jam, dan dalam horizon pemesanan";
  const std::string kMinute = "Jadwal harus dalam menit penuh";
  const std::string kPass = "Passcode maksimal 10 karakter: huruf, angka, atau @ - _ *";
  const std::string kAlt = "Isi satu email alternative host yang memenuhi syarat Zoom";
  struct Case {
    const char* name;
    std::function<void(Input&)> edit;
    std::optional<std::string> message;
    // The gap before the meeting in minutes; only the before_host cases change it.
    std::int64_t before = 10;
  };
  const std::vector<Case> cases = {
      {"valid", [](Input&) {}, std::nullopt},
      {"topic 200 bytes", [](Input& i) { i.topic = std::string(200, 'a'); }, std::nullopt},
      {"topic 201 bytes", [](Input& i) { i.topic = std::string(201, 'a'); }, kRequired},
      {"topic of spaces", [](Input& i) { i.topic = " \t\u00a0\u3000"; }, kRequired},
      {"blank pic beats long agenda",
       [](Input& i) {
         // A blank PIC fails the required-fields rule before the 3000-byte agenda reaches the
         // length rule. The spaces-only topic above also counts as blank, including the no-break
         // and ideographic spaces.
         i.pic = "  ";
         i.agenda = std::string(3000, 'a');
       },
       kRequired},
      {"division 100", [](Input& i) { i.division = std::string(100, 'd'); }, std::nullopt},
      {"division 101", [](Input& i) { i.division = std::string(101, 'd'); }, kLong},
      {"contact 201", [](Input& i) { i.contact = std::string(201, 'c'); }, kLong},
      {"agenda 2001", [](Input& i) { i.agenda = std::string(2001, 'c'); }, kLong},
      {"multibyte counts bytes",
       [](Input& i) {
         // 56 ASCII bytes plus 23 two-byte é make 102 bytes but only 79 characters, so the refusal
         // shows the limit is counted in bytes.
         i.pic = std::string(34, 'x') + std::string(22, 'x') +
                 "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
                 "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9";
       },
       kLong},
      {"5 s in the past passes to minute rule",
       [](Input& i) {
         // Five seconds late still passes the future rule, and the end stays after the start. The
         // next rule to answer is the whole-minute one, because kNow - 5 is not on a minute; six
         // seconds late is refused as past.
         i.start_at = kNow - 5;
         i.end_at = kNow + 3600;
       },
       kMinute},
      {"6 s in the past", [](Input& i) { i.start_at = kNow - 6; }, kWhen},
      {"empty duration", [](Input& i) { i.end_at = i.start_at; }, kWhen},
      {"24 hours", [](Input& i) { i.end_at = i.start_at + 86400; }, std::nullopt},
      {"over 24 hours", [](Input& i) { i.end_at = i.start_at + 86460; }, kWhen},
      {"at horizon",
       [](Input& i) {
         // Exactly 90 days ahead is still inside the horizon; one minute later, in the next case,
         // is refused.
         i.start_at = kNow + 90 * 86400;
         i.end_at = i.start_at + 60;
       },
       std::nullopt},
      {"past horizon",
       [](Input& i) {
         i.start_at = kNow + 90 * 86400 + 60;
         i.end_at = i.start_at + 60;
       },
       kWhen},
      {"extreme end", [](Input& i) { i.end_at = std::numeric_limits<std::int64_t>::max(); }, kWhen},
      {"extreme start", [](Input& i) { i.start_at = std::numeric_limits<std::int64_t>::min(); },
       kWhen},
      {"half minute", [](Input& i) { i.start_at += 30; }, kMinute},
      {"no participants", [](Input& i) { i.participants = 0; }, "Jumlah peserta minimal 1"},
      {"recording case", [](Input& i) { i.recording = "Cloud"; }, "Pilihan rekaman tidak valid"},
      {"passcode full set", [](Input& i) { i.custom_passcode = "aZ9@-_*bY0"; }, std::nullopt},
      {"passcode 11", [](Input& i) { i.custom_passcode = "abcdefghijk"; }, kPass},
      {"passcode space", [](Input& i) { i.custom_passcode = "ab cd"; }, kPass},
      {"passcode accent", [](Input& i) { i.custom_passcode = "caf\u00e9"; }, kPass},
      {"method", [](Input& i) { i.start_method = "IT"; }, "Metode memulai tidak valid"},
      {"before_host short gap", [](Input& i) { i.start_method = "before_host"; },
       "Peserta masuk sebelum host memerlukan jeda awal minimal 5 menit", 4},
      {"before_host waiting room", [](Input& i) { i.start_method = "before_host"; },
       "Peserta masuk sebelum host memerlukan waiting room nonaktif", 5},
      {"before_host ok",
       [](Input& i) {
         i.start_method = "before_host";
         i.waiting_room = false;
       },
       std::nullopt, 5},
      {"alternative two addresses",
       [](Input& i) {
         i.start_method = "alternative";
         i.alternative_host = "a@x.id;b@x.id";
       },
       kAlt},
      {"alternative without at",
       [](Input& i) {
         i.start_method = "alternative";
         i.alternative_host = "ax.id";
       },
       kAlt},
      {"alternative 201",
       [](Input& i) {
         i.start_method = "alternative";
         i.alternative_host = "a@" + std::string(199, 'x');
       },
       kAlt},
      {"alternative ok",
       [](Input& i) {
         i.start_method = "alternative";
         i.alternative_host = "a@x.id";
       },
       std::nullopt},
      {"it ignores alternative", [](Input& i) { i.alternative_host = "a;b"; }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases that set no before run with a 10-minute gap; SCOPED_TRACE names the failing case in
    // the output.
    EXPECT_EQ(check(c.edit, c.before), c.message);
  }
}

}  // namespace
}  // namespace tavro::test
