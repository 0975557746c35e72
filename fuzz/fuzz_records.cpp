// Feeds arbitrary bytes to the JSON reader, the record decoders, the body and query readers.
// Whatever reads must write back to a text that reads to the same record.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/attendance.hpp"
#include "records/booking.hpp"
#include "records/connection.hpp"
#include "records/json.hpp"
#include "records/meeting.hpp"
#include "records/operation.hpp"
#include "records/org.hpp"
#include "records/request.hpp"
#include "records/settings.hpp"
#include "records/user.hpp"

namespace {

// Aborting turns a broken property into a crash that the fuzzing engine records together with its
// input.
void check(bool condition) {
  if (!condition) std::abort();
}

// Text read once must write out to a fixed point: reading the written text and writing it again
// gives the same bytes, and going through to_value and read_value gives them too. The first write
// may still differ from the input, since only written text is compared.
template <class T>
void round_trip(std::string_view text) {
  auto first = tavro::read_text<T>(text);
  if (!first) {
    // A refused text passes only if the refusal carries a message.
    check(!first.error().message.empty());
    return;
  }
  std::string written = tavro::write_text(*first);
  auto again = tavro::read_text<T>(written);
  check(static_cast<bool>(again));
  check(tavro::write_text(*again) == written);
  auto from_value = tavro::read_value<T>(tavro::to_value(*first));
  check(static_cast<bool>(from_value));
  check(tavro::write_text(*from_value) == written);
}

// Only the failure path is checked: a refused body must carry status 400 or 422.
template <class T>
void body(std::string_view text) {
  auto r = tavro::read_body<T>("application/json", text);
  if (!r) check(r.error().status == 400 || r.error().status == 422);
}

}  // namespace

// The first byte picks the target by its value modulo 12, and the remaining bytes are the text.
// For example, a first byte of 13 gives 13 % 12 = 1, the Meeting records.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An empty input has no selector byte, so it is skipped.
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (selector % 12) {
    case 0: {
      // A JSON value that parses must dump to text that parses again and dumps to the same text.
      auto v = tavro::parse_json(text);
      if (v) {
        std::string once = tavro::dump_json(*v);
        auto back = tavro::parse_json(once);
        check(static_cast<bool>(back));
        check(tavro::dump_json(*back) == once);
      }
      break;
    }
    case 1:
      round_trip<tavro::Meeting>(text);
      break;
    case 2:
      round_trip<tavro::RequestRecord>(text);
      break;
    case 3:
      round_trip<tavro::Operation>(text);
      break;
    case 4:
      round_trip<tavro::Org>(text);
      break;
    case 5:
      round_trip<tavro::User>(text);
      break;
    case 6:
      round_trip<tavro::SsoSettings>(text);
      break;
    case 7:
      round_trip<tavro::Attendance>(text);
      break;
    case 8:
      round_trip<tavro::ConnectionRecord>(text);
      break;
    case 9:
      body<tavro::Booking>(text);
      break;
    case 10:
      body<tavro::MeetingPatch>(text);
      break;
    // The query decoder's result is dropped; this target only checks that decoding returns without
    // crashing.
    case 11:
      (void)tavro::decode_availability_query(text);
      break;
  }
  return 0;
}
