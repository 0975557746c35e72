/*
 * Decides whether one host can take one slot, inside the caller's write transaction. Checks run in
 * a fixed order: account enabled, health and sync freshness, unresolved schedule, capacity, then
 * reservations overlapping the slot widened by the policy's gaps, and, once the held stretch has
 * begun, live blocks and running meetings. The first failing check gives a text for people; store
 * failures come back as Result errors instead.
 */
#include "meetings/slot_check.hpp"

#include <fmt/format.h>

#include "records/meeting.hpp"
#include "store/items.hpp"
#include "store/meeting_items.hpp"
#include "store/reservations.hpp"
#include "store/store_errors.hpp"

namespace tavro {

namespace {

using Refusal = std::optional<std::string>;

// The stretch a slot holds with the gaps around it.
std::int64_t held_from(const Policy& policy, std::int64_t start_at) {
  // Minutes to seconds: a 10-minute gap before a start at 1000 holds from 400.
  return start_at - policy.before_minutes * 60;
}
std::int64_t held_until(const Policy& policy, std::int64_t end_at) {
  return end_at + policy.after_minutes * 60;
}

// Live checks matter only once the held stretch has started: a slot starting tomorrow with a
// 15-minute gap skips them.
bool live_rule_applies(WriteTx& tx, std::int64_t start_at, const Policy& policy) {
  return held_from(policy, start_at) <= tx.clock().now_unix();
}

}  // namespace

void read_host_conflicts_ahead(WriteTx& tx, std::string_view host_id, const Policy& policy,
                               std::int64_t start_at, std::int64_t end_at) {
  // Uses the same widened bounds as the overlap query in check_host_conflicts, so the read sent
  // ahead matches it.
  read_overlaps_ahead(tx, host_id, held_from(policy, start_at), held_until(policy, end_at));
}

Result<Refusal> check_host_conflicts(WriteTx& tx, const Host& host, const SyncPeriod& sync,
                                     const Policy& policy, std::int64_t start_at,
                                     std::int64_t end_at, std::int64_t participants,
                                     std::optional<std::string_view> exclude) {
  if (!host.enabled) return Refusal{"Akun dinonaktifkan"};
  if (host.health != HostHealth::healthy || !sync.fresh(host.last_sync, tx.clock().now_unix())) {
    return Refusal{"Jadwal perlu disinkronkan"};
  }
  if (host.unresolved_schedule) return Refusal{"Ada jadwal tanpa waktu pasti; periksa di Zoom"};
  if (participants > host.capacity) {
    return Refusal{fmt::format("Kapasitas maksimal {} peserta", host.capacity)};
  }

  auto held = overlapping_reservation_meetings(tx, host.id, held_from(policy, start_at),
                                               held_until(policy, end_at));
  if (!held) return held.error();
  // The first overlapping meeting other than `exclude` refuses, which lets a meeting being moved
  // ignore its own reservation.
  for (const auto& meeting_id : *held) {
    if (exclude && meeting_id == *exclude) continue;
    return Refusal{"Bentrok dengan jadwal atau jeda antarmeeting"};
  }

  if (live_rule_applies(tx, start_at, policy)) {
    auto blocks = list_json_items(tx, kLiveBlockKind);
    if (!blocks) return blocks.error();
    // Live blocks are raw JSON: entries that are not objects or lack either field are skipped, and
    // only a string host_id equal to this host with a boolean active of true refuses.
    for (const auto& block : *blocks) {
      if (!block.is_object()) continue;
      auto id = block.find("host_id");
      auto active = block.find("active");
      if (id == block.end() || active == block.end()) continue;
      if (id->is_string() && id->get_ref<const std::string&>() == host.id && active->is_boolean() &&
          active->get<bool>()) {
        return Refusal{"Sesi Zoom masih aktif atau belum terverifikasi berakhir"};
      }
    }
    auto running = list_live_meeting_texts(tx);
    if (!running) return running.error();
    for (const auto& row : *running) {
      // The listing only narrows by text; the decoded record decides.
      auto meeting = decode_item<Meeting>(kKindOf<Meeting>, row.id, row.body);
      if (!meeting) return meeting.error();
      if (meeting->input.host_id == host.id && meeting->execution == MeetingExecution::live &&
          !(exclude && meeting->id == *exclude)) {
        return Refusal{"Masih ada meeting berlangsung"};
      }
    }
  }
  // An empty optional means the host is free for the slot.
  return Refusal{};
}

}  // namespace tavro
