/*
 * Fills the database at start inside one write transaction. It first stores a default policy when
 * none exists. In practice mode with no stored hosts, it then adds five demo hosts, sample
 * meetings, two requests and an audit entry. In live mode it instead rewrites host records from
 * the configured connections. seed_database begins the transaction, the helpers only write through
 * it, and the work is committed only if every step succeeds.
 */
#include "app/seed.hpp"

#include <array>

#include <fmt/format.h>

#include "core/uuid.hpp"
#include "meetings/meeting_rules.hpp"
#include "records/host.hpp"
#include "records/meeting.hpp"
#include "records/org.hpp"
#include "records/request.hpp"
#include "store/audit.hpp"
#include "store/items.hpp"
#include "store/reservations.hpp"
#include "zoom/zoom_client.hpp"

namespace tavro {

namespace {

// 25,200 seconds is seven hours.
constexpr std::int64_t kWibOffset = 25'200;
constexpr std::int64_t kDay = 86'400;
constexpr Policy kDefaultPolicy{10, 10, 90};
constexpr std::string_view kSampleAgenda = "Data contoh untuk mencoba pengelolaan jadwal.";

constexpr std::array<std::string_view, 7> kPeople = {
    "Rina Wulandari", "Budi Santoso",  "Dewi Lestari", "Agus Pratama",
    "Sri Handayani",  "Hendra Wijaya", "Maya Kusuma"};

struct SampleMeeting {
  std::string_view topic;
  std::string_view division;
  // person indexes kPeople; host is a number from 1 to 5 that matches the "host-N" ids made in
  // seed_practice.
  std::size_t person;
  int hour, minute, minutes, host, participants;
};

// Each row gives a clock time on the seed day, a length in minutes, a host and a head count. The
// first row runs 09:00 to 10:00 on host-1 for 18 people.
constexpr std::array<SampleMeeting, 7> kMeetings = {{
    {"Weekly alignment", "Human Resources", 0, 9, 0, 60, 1, 18},
    {"Review anggaran Q4", "Finance", 1, 10, 0, 90, 2, 12},
    {"Sprint planning", "Teknologi Informasi", 2, 9, 30, 120, 3, 24},
    {"Koordinasi operasional", "Operasional", 3, 11, 0, 60, 4, 35},
    {"Town hall perusahaan", "Sekretariat", 4, 14, 0, 120, 5, 180},
    {"Evaluasi vendor", "Procurement", 5, 13, 0, 60, 1, 8},
    {"Review layanan IT", "Teknologi Informasi", 2, 14, 0, 60, 3, 16},
}};

struct SampleRequest {
  std::string_view topic;
  std::string_view division;
  std::size_t person;
  int hour;
};

// Each request starts at its hour on the day after the seed day and lasts one hour.
constexpr std::array<SampleRequest, 2> kRequests = {{
    {"Sosialisasi benefit karyawan", "Human Resources", 0, 10},
    {"Diskusi kontrak layanan", "Legal", 6, 13},
}};

// 00:00 WIB of the WIB calendar date of `now`, whatever zone the organisation uses.
std::int64_t wib_midnight(std::int64_t now) {
  std::int64_t shifted = now + kWibOffset;
  // C++ division truncates toward zero, so a negative shifted value needs one day less. shifted =
  // -1 gives -1/86400 = 0 and a remainder below zero, so days = -1. For now = 0, shifted = 25,200
  // and days = 0, so the result is -25,200.
  std::int64_t days = shifted / kDay - (shifted % kDay < 0 ? 1 : 0);
  return days * kDay - kWibOffset;
}

MeetingInput sample_input(std::string_view topic, std::string_view division,
                          std::string_view person) {
  // The sample starts from the defaults and overrides only the fields that follow.
  MeetingInput in = default_meeting_input();
  in.topic = topic;
  in.division = division;
  in.requester = person;
  in.pic = person;
  in.contact.clear();
  in.start_method = StartMethod::it;
  in.waiting_room = true;
  in.alternative_host.clear();
  in.recording = "none";
  in.mute_on_entry = true;
  in.custom_passcode.clear();
  return in;
}

Result<void> seed_practice(WriteTx& tx, std::int64_t now) {
  for (int n = 1; n <= 5; ++n) {
    Host host;
    host.id = fmt::format("host-{}", n);
    host.connection_id = fmt::format("demo-{}", n);
    host.name = fmt::format("Zoom {:02}", n);
    host.email = fmt::format("meeting{}@contoh.example", n);
    host.zoom_user_id = host.connection_id;
    // host-5 gets capacity 500, enough for the 180-person town hall assigned to it; the others get
    // 100.
    host.capacity = n == 5 ? 500 : 100;
    // n - 1 runs from 0 to 4, so the palette must hold at least five colours.
    host.color = std::string(host_color_palette[static_cast<std::size_t>(n - 1)]);
    host.enabled = true;
    host.health = HostHealth::healthy;
    host.last_sync = now;
    host.unresolved_schedule = false;
    if (auto r = put_item(tx, host.id, host); !r) return r.error();
  }
  const std::int64_t base = wib_midnight(now);
  for (const auto& s : kMeetings) {
    Meeting m = default_meeting();
    m.id = new_uuid();
    m.input = sample_input(s.topic, s.division, kPeople[s.person]);
    m.input.agenda = kSampleAgenda;
    m.input.host_id = fmt::format("host-{}", s.host);
    // Sprint planning, for example, starts at base + 9*3600 + 30*60 = base + 34,200 and ends 7,200
    // seconds later.
    m.input.start_at = base + s.hour * 3600 + s.minute * 60;
    m.input.end_at = m.input.start_at + s.minutes * 60;
    m.input.participants = s.participants;
    m.status = MeetingStatus::confirmed;
    m.execution = MeetingExecution::scheduled;
    m.source = MeetingSource::demo;
    m.created_at = now;
    m.updated_at = now;
    m.revision = 1;
    m.event_at = 0;
    m.needs_review = false;
    // The reservation uses the meeting id in both id arguments and the default policy. Any error
    // returns before the commit in seed_database is reached.
    if (auto r = insert_reservation(tx, m.id, m.id, m.input, kDefaultPolicy); !r) return r.error();
    if (auto r = put_item(tx, m.id, m); !r) return r.error();
  }
  for (const auto& s : kRequests) {
    RequestRecord request;
    request.id = new_uuid();
    request.data = sample_input(s.topic, s.division, kPeople[s.person]);
    // Requests have no agenda or host; every one asks for 30 participants.
    request.data.agenda.clear();
    request.data.host_id.clear();
    request.data.participants = 30;
    request.data.start_at = base + s.hour * 3600 + kDay;
    request.data.end_at = request.data.start_at + 3600;
    request.status = RequestStatus::submitted;
    request.created_at = now;
    if (auto r = put_item(tx, request.id, request); !r) return r.error();
  }
  // The audit entry is recorded with a default-built ActingUser.
  return append_audit(tx, ActingUser{}, "Demo disiapkan",
                      "5 akun dan contoh jadwal; tidak terhubung ke Zoom nyata");
}

Result<void> seed_live(WriteTx& tx, const AppState& state, const std::vector<Host>& hosts,
                       std::span<const Connection> file_connections) {
  for (const auto& host : hosts) {
    // A stored host whose connection is known to the registry is left as it is; any other is
    // rewritten with error health.
    if (registry_has_connection(state, host.connection_id)) continue;
    Host marked = host;
    marked.health = HostHealth::error;
    if (auto r = put_item(tx, marked.id, marked); !r) return r.error();
  }
  for (const auto& connection : file_connections) {
    for (const auto& configured : connection.hosts) {
      Host host;
      host.id = configured.id;
      host.connection_id = connection.id;
      host.name = configured.name;
      host.email = configured.email;
      host.zoom_user_id = configured.zoom_user_id;
      host.capacity = configured.capacity;
      host.color = configured.color;
      host.enabled = true;
      // A configured host keeps the enabled flag of the stored host with the same id; a host not
      // stored yet is enabled.
      for (const auto& stored : hosts) {
        if (stored.id == configured.id) host.enabled = stored.enabled;
      }
      // Every configured host is written with unknown health and a zero last_sync, whatever was
      // stored before.
      host.health = HostHealth::unknown;
      host.last_sync = 0;
      host.unresolved_schedule = false;
      if (auto r = put_item(tx, host.id, host); !r) return r.error();
    }
  }
  return ok();
}

}  // namespace

Result<void> seed_database(AppState& state, std::span<const Connection> file_connections) {
  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  auto policies = list_items<Policy>(*tx);
  if (!policies) return policies.error();
  // The default policy is added only when no policy exists at all.
  if (policies->empty()) {
    if (auto r = put_item(*tx, "default", kDefaultPolicy); !r) return r.error();
  }
  auto hosts = list_items<Host>(*tx);
  if (!hosts) return hosts.error();
  if (state.practice()) {
    // Practice data is seeded only into an empty host list, so a restart does not add it again.
    // Live hosts are rewritten on every start.
    if (hosts->empty()) {
      // The timestamp comes from the transaction's clock.
      if (auto r = seed_practice(*tx, tx->clock().now_unix()); !r) return r.error();
    }
  } else if (auto r = seed_live(*tx, state, *hosts, file_connections); !r) {
    return r.error();
  }
  return tx->commit();
}

}  // namespace tavro
