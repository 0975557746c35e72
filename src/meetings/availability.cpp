/*
 * For one requested slot, works out which hosts can take it, ranks them for recommendation and
 * writes the list as JSON. It also previews a recurring series host by host. compute_availability
 * checks the query against the clock and the policy horizon. It then opens one write transaction
 * and, for each host, asks check_host_conflicts for a refusal and booked_minutes_ahead for a load
 * figure. It commits before sorting. preview_series expands the recurrence in the organisation's
 * timezone and tests every date against work hours and conflicts. It keeps the first refusal per
 * host and builds its JSON by hand. Any failing store call returns its error at once.
 */
#include "meetings/availability.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/zone_time.hpp"
#include "meetings/meeting_store.hpp"
#include "meetings/recurrence.hpp"
#include "meetings/slot_check.hpp"
#include "org/org_settings.hpp"
#include "org/policy.hpp"
#include "org/work_hours.hpp"
#include "records/json.hpp"
#include "records/json_writer.hpp"
#include "store/reservations.hpp"
#include "store/store_errors.hpp"
#include "store/write_tx.hpp"

namespace tavro {

namespace {

// Seconds in a day, used both to cap a slot at one day and to turn horizon_days into seconds.
constexpr std::int64_t kDay = 86400;

}  // namespace

Result<std::vector<HostAvailability>> compute_availability(Pool& pool, const SlotQuery& q,
                                                           const SyncPeriod& sync) {
  auto policy = load_policy(pool);
  if (!policy) return policy.error();
  const Clock& clock = pool.clock();
  // A start up to 60 seconds before now still passes. For example, with now = 1000 and a 30-day
  // horizon, start_at must lie in [940, 2593000], and end_at - start_at must be in (0, 86400].
  const bool valid = q.start_at >= clock.now_unix() - 60 && q.end_at > q.start_at &&
                     q.end_at - q.start_at <= kDay &&
                     q.start_at <= clock.now_unix() + policy->horizon_days * kDay &&
                     q.participants >= 1;
  if (!valid) return bad_input_error("Rentang waktu atau jumlah peserta tidak valid");
  auto tx = begin_write(pool);
  if (!tx) return tx.error();
  auto hosts = list_hosts_tx(*tx);
  if (!hosts) return hosts.error();
  // The view points into q.exclude, which outlives the loop that uses it.
  std::optional<std::string_view> exclude;
  if (q.exclude) exclude = *q.exclude;
  std::vector<HostAvailability> out;
  for (auto& host : *hosts) {
    // An error aborts the whole call. An empty optional means the host can take the slot, and a
    // filled one carries the reason it cannot.
    auto refusal = check_host_conflicts(*tx, host, sync, *policy, q.start_at, q.end_at,
                                        q.participants, exclude);
    if (!refusal) return refusal.error();
    // Load is counted from the transaction clock's now, not from the queried start.
    auto minutes = booked_minutes_ahead(*tx, host.id, tx->clock().now_unix());
    if (!minutes) return minutes.error();
    HostAvailability entry;
    entry.available = !refusal->has_value();
    entry.reason = entry.available ? "Jadwal tersedia dan kapasitas sesuai" : **refusal;
    entry.booked_minutes = *minutes;
    // The host is moved out of the list, which is not read again.
    entry.host = std::move(host);
    out.push_back(std::move(entry));
  }
  if (auto r = tx->commit(); !r) return r.error();
  // Available hosts come first, then fewer booked minutes, then ascending host id. For example, A
  // (available, 120), B (available, 30) and C (unavailable, 0) end up as B, A, C.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    if (a.available != b.available) return a.available;
    if (a.booked_minutes != b.booked_minutes) return a.booked_minutes < b.booked_minutes;
    return a.host.id < b.host.id;
  });
  return out;
}

// Concatenates the array by hand, with the host object written by write_text; an empty input gives
// "[]".
std::string availability_json(const std::vector<HostAvailability>& entries) {
  std::string out = "[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    if (i) out += ',';
    out += "{\"host\":";
    out += write_text(e.host);
    out += ",\"available\":";
    write_json_bool(out, e.available);
    out += ",\"reason\":";
    write_json_string(out, e.reason);
    out += ",\"booked_minutes\":";
    write_json_i64(out, e.booked_minutes);
    out += '}';
  }
  out += ']';
  return out;
}

Result<std::string> preview_series(Pool& pool, const SyncPeriod& sync, std::int64_t start_at,
                                   std::int64_t end_at, std::int64_t participants,
                                   const Recurrence& recurrence) {
  auto org = get_org_settings(pool);
  if (!org) return org.error();
  auto policy = load_policy(pool);
  if (!policy) return policy.error();
  // The dates come from the organisation's timezone, and a failed expansion returns before any
  // transaction opens.
  auto dates = expand_recurrence(recurrence, start_at, end_at, org->timezone);
  if (!dates) return dates.error();
  auto tx = begin_write(pool);
  if (!tx) return tx.error();
  auto hosts = list_hosts_tx(*tx);
  if (!hosts) return hosts.error();
  // host points into *hosts, which lives until the function returns, so the pointers stay valid
  // through the JSON writing.
  struct Entry {
    const Host* host;
    bool available;
    std::string reason;
  };
  std::vector<Entry> entries;
  for (const auto& host : *hosts) {
    // The default reason, kept only if every date passes; the first refusal replaces the whole
    // entry.
    Entry entry{&host, true, "Tersedia di semua tanggal"};
    for (const auto& date : *dates) {
      // Work hours depend only on the date, so a date outside them gives every host the same
      // refusal, and unlike a conflict it carries no date prefix.
      if (auto refusal = check_work_hours(*org, date.start_at, date.end_at)) {
        entry = {&host, false, std::move(*refusal)};
        break;
      }
      // No meeting is excluded, because a preview edits nothing.
      auto refusal = check_host_conflicts(*tx, host, sync, *policy, date.start_at, date.end_at,
                                          participants, std::nullopt);
      if (!refusal) return refusal.error();
      if (*refusal) {
        entry = {
            &host, false,
            fmt::format("{}: {}", format_indonesian_date(org->timezone, date.start_at), **refusal)};
        break;
      }
    }
    entries.push_back(std::move(entry));
  }
  if (auto r = tx->commit(); !r) return r.error();
  // Available hosts are moved first, with list order kept inside each group; unlike
  // compute_availability, there is no ranking by load.
  std::stable_partition(entries.begin(), entries.end(), [](const Entry& e) { return e.available; });

  std::string out = "{\"hosts\":[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i) out += ',';
    out += "{\"available\":";
    write_json_bool(out, entries[i].available);
    out += ",\"host\":";
    out += write_text(*entries[i].host);
    out += ",\"reason\":";
    write_json_string(out, entries[i].reason);
    out += '}';
  }
  // Every expanded date is listed, including dates that refused every host.
  out += "],\"occurrences\":[";
  for (std::size_t i = 0; i < dates->size(); ++i) {
    if (i) out += ',';
    out += "{\"end_at\":";
    write_json_i64(out, (*dates)[i].end_at);
    out += ",\"start_at\":";
    write_json_i64(out, (*dates)[i].start_at);
    out += '}';
  }
  out += "]}";
  return out;
}

}  // namespace tavro
