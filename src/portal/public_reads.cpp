/*
 * Builds the public API's read answers for hosts and meetings. A host's public status comes from
 * its enabled flag, health, unresolved schedule and the freshness of its last sync at the given
 * time. The host view exposes that status word beside the host's descriptive fields. Meeting lists
 * filter the whole store by a time window, an optional host and an optional comma-separated status
 * list. They then order by start, cap the count, and name each meeting's host from one full host
 * list.
 */
#include "portal/public_reads.hpp"

#include <algorithm>
#include <string_view>

#include "core/unicode.hpp"
#include "records/status_words.hpp"
#include "store/items.hpp"
#include "store/orderings.hpp"

namespace tavro {

std::string_view host_state_word(HostState state) {
  switch (state) {
    case HostState::ready:
      return "ready";
    case HostState::sync_pending:
      return "sync_pending";
    case HostState::needs_review:
      return "needs_review";
    case HostState::error:
      return "error";
    case HostState::disabled:
      return "disabled";
  }
  // Reached only by a value outside the listed states, which then reads as sync_pending.
  return "sync_pending";
}

HostState public_host_state(const Host& host, std::int64_t now, const SyncPeriod& sync) {
  // The checks run in priority order, so a disabled host reads disabled even when its health is
  // error. An enabled, healthy host with no unresolved schedule but a stale sync reads
  // sync_pending.
  if (!host.enabled) return HostState::disabled;
  if (host.health == HostHealth::error) return HostState::error;
  if (host.unresolved_schedule) return HostState::needs_review;
  if (host.health == HostHealth::healthy && sync.fresh(host.last_sync, now)) {
    return HostState::ready;
  }
  return HostState::sync_pending;
}

nlohmann::json public_host_view(const Host& host, std::int64_t now, const SyncPeriod& sync) {
  return {{"id", host.id},
          {"name", host.name},
          {"email", host.email},
          {"capacity", host.capacity},
          {"color", host.color},
          {"enabled", host.enabled},
          {"status", host_state_word(public_host_state(host, now, sync))},
          {"last_sync", host.last_sync}};
}

std::optional<std::string> host_name_of(const std::vector<Host>& hosts, const std::string& id) {
  for (const Host& h : hosts) {
    if (h.id == id) return h.name;
  }
  return std::nullopt;
}

nlohmann::json public_meeting_of(const Meeting& meeting, const std::vector<Host>& hosts) {
  return public_meeting_value(meeting, host_name_of(hosts, meeting.input.host_id));
}

Result<nlohmann::json> list_public_hosts(Pool& pool, std::int64_t now, const SyncPeriod& sync) {
  auto hosts = list_items<Host>(pool);
  if (!hosts) return hosts.error();
  sort_hosts_by_name(*hosts);
  nlohmann::json list = nlohmann::json::array();
  for (const Host& h : *hosts) list.push_back(public_host_view(h, now, sync));
  return nlohmann::json{{"hosts", std::move(list)}};
}

namespace {

// Every comma-separated piece, trimmed; empty pieces stay and match no meeting.
std::vector<std::string> allowed_statuses(std::string_view text) {
  std::vector<std::string> out;
  // For "pending, done" the loop yields "pending" and "done"; a text with no comma gives exactly
  // one piece.
  for (;;) {
    const std::size_t comma = text.find(',');
    out.emplace_back(trim_white_space(text.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

}  // namespace

Result<nlohmann::json> list_public_meetings(Pool& pool, const MeetingListQuery& query,
                                            std::int64_t now) {
  const std::int64_t from = query.from.value_or(now - kListLookBack);
  // The sum cannot overflow into a valid window: a `to` past the limit is refused below.
  const std::int64_t to = query.to                              ? *query.to
                          : from > INT64_MAX - kListDefaultSpan ? INT64_MAX
                                                                : from + kListDefaultSpan;
  // The difference is taken in unsigned arithmetic, so a negative from with a large to cannot
  // overflow a signed subtraction. An empty or reversed window, such as from equal to to, is
  // refused as well.
  if (!(from < to) || static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from) >
                          static_cast<std::uint64_t>(kListMaxSpan)) {
    return bad_input_error("Rentang from/to tidak valid (maks. 366 hari)");
  }
  std::optional<std::vector<std::string>> statuses;
  if (query.status) statuses = allowed_statuses(*query.status);

  auto hosts = list_items<Host>(pool);
  if (!hosts) return hosts.error();
  auto meetings = list_items<Meeting>(pool);
  if (!meetings) return meetings.error();
  std::vector<const Meeting*> kept;
  for (const Meeting& m : *meetings) {
    // Overlap is strict at both ends: a meeting ending exactly at from, or starting exactly at to,
    // is left out.
    if (!(m.input.start_at < to && m.input.end_at > from)) continue;
    if (query.host_id && *query.host_id != m.input.host_id) continue;
    if (statuses &&
        std::find(statuses->begin(), statuses->end(), m.status.text()) == statuses->end()) {
      continue;
    }
    kept.push_back(&m);
  }
  sort_meeting_refs_by_start_asc(kept);
  // The cap applies after sorting, so the meetings kept are the earliest by start.
  if (kept.size() > kListMaxMeetings) kept.resize(kListMaxMeetings);
  nlohmann::json list = nlohmann::json::array();
  for (const Meeting* m : kept) list.push_back(public_meeting_of(*m, *hosts));
  return nlohmann::json{{"from", from}, {"to", to}, {"meetings", std::move(list)}};
}

}  // namespace tavro
