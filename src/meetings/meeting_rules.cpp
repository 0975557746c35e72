/*
 * Checks booking fields against the input rules in a fixed order, stopping at the first failure
 * with a 400 refusal, and supplies the defaults that in-memory records start from. Time checks use
 * overflow-checked arithmetic, so extreme timestamps or horizons are refused rather than wrapping.
 */
#include "meetings/meeting_rules.hpp"

#include <algorithm>

#include "core/unicode.hpp"

namespace tavro {

namespace {

constexpr std::int64_t kDay = 86400;

ApiError refuse(const char* message) { return bad_input_error(message); }

// When base + add overflows, its true value lies above every int64 if add is positive (so a fits)
// and below every int64 otherwise (so a does not).
bool overflow_free_le(std::int64_t a, std::int64_t base, std::int64_t add) {
  // a <= base + add without overflowing
  std::int64_t sum = 0;
  if (__builtin_add_overflow(base, add, &sum)) return add > 0;
  return a <= sum;
}

}  // namespace

MeetingInput default_meeting_input() {
  MeetingInput in;
  in.start_at = 0;
  in.end_at = 0;
  in.participants = 1;
  in.start_method = StartMethod::it;
  in.waiting_room = true;
  in.recording = "none";
  in.mute_on_entry = true;
  return in;
}

Meeting default_meeting() {
  Meeting m;
  m.input = default_meeting_input();
  return m;
}

bool is_passcode_char(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '@' ||
         c == '-' || c == '_' || c == '*';
}

Result<void> validate_meeting_fields(const MeetingFields& in, std::int64_t before_minutes,
                                     std::int64_t horizon_days, const Clock& clock) {
  if (is_blank(in.topic) || in.topic.size() > 200 || is_blank(in.division) ||
      is_blank(in.requester) || is_blank(in.pic)) {
    return refuse("Lengkapi judul (maks. 200 karakter), divisi, pemohon, dan PIC");
  }
  if (in.agenda.size() > 2000 || in.contact.size() > 200 || in.division.size() > 100 ||
      in.requester.size() > 100 || in.pic.size() > 100) {
    return refuse("Isi formulir terlalu panjang");
  }
  {
    const std::int64_t now = clock.now_unix();
    // Start may be up to 5 seconds in the past, and end must be after start and at most 86400
    // seconds later: 09:00 to 10:30 (5400 s) passes, 09:00 to 09:00 fails.
    bool fits = overflow_free_le(now - 5, in.start_at, 0) && in.end_at > in.start_at;
    std::int64_t duration = 0;
    fits = fits && !__builtin_sub_overflow(in.end_at, in.start_at, &duration) && duration <= kDay;
    std::int64_t horizon = 0;
    // With a 30-day horizon the start may be up to 2,592,000 seconds after now.
    fits = fits && !__builtin_mul_overflow(horizon_days, kDay, &horizon) &&
           overflow_free_le(in.start_at, clock.now_unix(), horizon);
    if (!fits) {
      return refuse(
          "Jadwal harus di masa depan, durasi maksimal 24 jam, dan dalam horizon pemesanan");
    }
  }
  // Checked after the range rules, so a start 30 seconds past a minute is refused for that only
  // once the times fit.
  if (in.start_at % 60 != 0 || in.end_at % 60 != 0) {
    return refuse("Jadwal harus dalam menit penuh");
  }
  if (in.participants < 1) return refuse("Jumlah peserta minimal 1");
  if (in.recording != "none" && in.recording != "local" && in.recording != "cloud") {
    return refuse("Pilihan rekaman tidak valid");
  }
  // Every allowed passcode character is one ASCII byte, so a byte check is a character check.
  if (in.custom_passcode.size() > 10 ||
      !std::all_of(in.custom_passcode.begin(), in.custom_passcode.end(),
                   [](char c) { return is_passcode_char(static_cast<unsigned char>(c)); })) {
    return refuse("Passcode maksimal 10 karakter: huruf, angka, atau @ - _ *");
  }
  // A start method word that names no known value is refused here.
  if (!in.start_method.value()) {
    return refuse("Metode memulai tidak valid");
  }
  if (in.start_method == StartMethod::before_host) {
    if (before_minutes < 5)
      return refuse("Peserta masuk sebelum host memerlukan jeda awal minimal 5 menit");
    if (in.waiting_room)
      return refuse("Peserta masuk sebelum host memerlukan waiting room nonaktif");
  }
  if (in.start_method == StartMethod::alternative) {
    const auto& alt = in.alternative_host;
    // Containing '@' and no ';' is taken as one address; the text is not checked further.
    if (alt.find('@') == std::string_view::npos || alt.find(';') != std::string_view::npos ||
        alt.size() > 200) {
      return refuse("Isi satu email alternative host yang memenuhi syarat Zoom");
    }
  }
  return ok();
}

}  // namespace tavro
