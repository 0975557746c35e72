/*
 * Runs one round of push delivery. It lists subscriptions, reads only the records that could give
 * any of them a notice, and builds each subscription's due notices. Notices whose ids are already
 * stored are dropped; the rest are recorded and then sent with the VAPID keys. A gone subscription
 * is deleted, while other send failures are logged and the round goes on. Each round that reaches
 * the notice list ends by pruning stored ids older than kNoticeLifetime; practice mode does
 * nothing.
 */
#include "push/push_notices.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>

#include "core/log.hpp"
#include "push/push_notice.hpp"
#include "push/vapid_keys.hpp"
#include "push/web_push.hpp"
#include "store/decoded_items.hpp"
#include "store/items.hpp"
#include "store/meeting_items.hpp"
#include "store/operation_items.hpp"
#include "store/request_items.hpp"
#include "store/write_tx.hpp"

namespace tavro {
namespace {

// Log target for send failures.
constexpr std::string_view kPushTarget = "tavro_meeting::push";

// One notice, the subscription it goes to, and the id it is stored under.
struct PendingSend {
  Subscription subscription;
  std::string notice_id;
  PushNotice notice;
};

// Text value of a member. Nothing when the value is not an object or the member is missing or not
// a string.
std::optional<std::string> text_member(const nlohmann::json& value, const char* name) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(name);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The record's "at" in seconds. A missing, non-integer or above-int64-max value reads as 0, which
// falls below any present-day prune cutoff.
std::int64_t at_of(const nlohmann::json& value) {
  if (!value.is_object()) return 0;
  auto it = value.find("at");
  if (it == value.end()) return 0;
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    return v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? 0
               : static_cast<std::int64_t>(v);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return 0;
}

// Only the records that can give a notice to one of the subscriptions are read, each through an
// index: meetings starting within the longest reminder, running ones, ended ones since the
// oldest subscription that asks for them, and those that operations name; the hosts of those
// meetings; requests waiting and failed or uncertain operations changed since the oldest
// subscription that asks for them. The lists keep id order, so the notices come out as if every
// record had been listed.
Result<NoticeSources> read_sources(Pool& pool, const std::vector<Subscription>& subscriptions,
                                   std::int64_t now) {
  // Each optional stays empty when no subscription asks for that kind, and the matching read is
  // then skipped.
  std::optional<std::int64_t> soon_window;
  std::optional<std::int64_t> live_since;
  std::optional<std::int64_t> requests_since;
  std::optional<std::int64_t> problems_since;
  for (const auto& s : subscriptions) {
    if (s.prefs.soon_minutes >= 1) {
      const std::int64_t window =
          s.prefs.soon_minutes > std::numeric_limits<std::int64_t>::max() / 60
              ? std::numeric_limits<std::int64_t>::max()
              : s.prefs.soon_minutes * 60;
      // The widest reminder window of all subscriptions; preferences of 10 and 30 minutes give
      // 1800 seconds.
      soon_window = std::max(soon_window.value_or(0), window);
    }
    // The oldest creation time among subscriptions that want these, because events older than a
    // subscription are left out for it.
    if (s.prefs.live) live_since = std::min(live_since.value_or(s.created_at), s.created_at);
    if (s.prefs.requests) {
      requests_since = std::min(requests_since.value_or(s.created_at), s.created_at);
    }
    if (s.prefs.problems) {
      problems_since = std::min(problems_since.value_or(s.created_at), s.created_at);
    }
  }

  NoticeSources src;
  // Failed operations stay until dismissed; only those changed since a subscription that wants
  // them was made can still give a notice.
  if (problems_since) {
    auto operations = decode_bodies<Operation>(list_operation_rows_with_status_since(
        pool, word_text(OperationStatus::failed), word_text(OperationStatus::uncertain),
        *problems_since));
    if (!operations) return operations.error();
    src.operations = std::move(*operations);
    // Connections are read in full whenever any subscription wants problem notices.
    auto connections = list_items<ConnectionRecord>(pool);
    if (!connections) return connections.error();
    src.connections = std::move(*connections);
  }

  std::vector<Meeting> meetings;
  if (soon_window) {
    // Saturating add: now plus the window is clamped to the int64 maximum instead of overflowing.
    const std::int64_t until = now > std::numeric_limits<std::int64_t>::max() - *soon_window
                                   ? std::numeric_limits<std::int64_t>::max()
                                   : now + *soon_window;
    if (auto r = append_decoded(meetings, list_meeting_texts_starting_between(pool, now, until));
        !r) {
      return r.error();
    }
  }
  if (live_since) {
    if (auto r = append_decoded(
            meetings, list_meeting_texts_with_execution(pool, word_text(MeetingExecution::live)));
        !r) {
      return r.error();
    }
    if (auto r = append_decoded(meetings, list_meeting_texts_ended_since(pool, *live_since)); !r) {
      return r.error();
    }
  }
  // Meetings named by operations are fetched one by one so add_operations can show their topic.
  // One that no longer exists (404) is skipped.
  for (const auto& op : src.operations) {
    if (!op.payload.meeting_id) continue;
    auto meeting = get_item<Meeting>(pool, *op.payload.meeting_id);
    if (!meeting) {
      if (meeting.error().status == 404) continue;
      return meeting.error();
    }
    meetings.push_back(std::move(*meeting));
  }
  // The appends come from several reads, so id order is restored afterwards.
  order_by_id(meetings);
  src.meetings = std::move(meetings);

  // Distinct host ids, each fetched once; a missing host is skipped, and host_name then uses its
  // fallback.
  std::vector<std::string> host_ids;
  for (const auto& m : src.meetings) host_ids.push_back(m.input.host_id);
  std::sort(host_ids.begin(), host_ids.end());
  host_ids.erase(std::unique(host_ids.begin(), host_ids.end()), host_ids.end());
  for (const auto& host_id : host_ids) {
    auto host = get_item<Host>(pool, host_id);
    if (!host) {
      if (host.error().status == 404) continue;
      return host.error();
    }
    src.hosts.push_back(std::move(*host));
  }

  if (requests_since) {
    auto requests = decode_bodies<RequestRecord>(list_request_texts_with_status_since(
        pool, word_text(RequestStatus::submitted), *requests_since));
    if (!requests) return requests.error();
    src.requests = std::move(*requests);
  }
  return src;
}

// All ids go into one write transaction, each stored with this round's time as "at" so pruning can
// age it.
Result<void> record_notices(const AppState& state, const std::vector<PendingSend>& sends,
                            std::int64_t now) {
  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  for (const auto& send : sends) {
    nlohmann::json record = {{"at", now}, {"id", send.notice_id}};
    if (auto r = put_json_item(*tx, kNoticeKind, send.notice_id, record); !r) return r.error();
  }
  return tx->commit();
}

}  // namespace

Result<void> prune_notices(const std::vector<nlohmann::json>& notices, const AppState& state) {
  // A notice recorded exactly at the cutoff is kept; only strictly older ones are deleted.
  const std::int64_t cutoff = state.clock.now_unix() - kNoticeLifetime;
  std::vector<std::string> expired;
  for (const auto& notice : notices) {
    auto id = text_member(notice, "id");
    if (id && at_of(notice) < cutoff) expired.push_back(std::move(*id));
  }
  // No write transaction is opened when nothing has expired.
  if (expired.empty()) return ok();
  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  for (const auto& id : expired) {
    if (auto r = delete_item(*tx, kNoticeKind, id); !r) return r.error();
  }
  return tx->commit();
}

Result<void> send_push_notices(const AppState& state) {
  if (state.practice()) return ok();
  auto subscriptions = list_items<Subscription>(*state.pool);
  if (!subscriptions) return subscriptions.error();
  // With no subscriptions, nothing is read and nothing is pruned this round.
  if (subscriptions->empty()) return ok();
  const std::int64_t now = state.clock.now_unix();
  auto sources = read_sources(*state.pool, *subscriptions, now);
  if (!sources) return sources.error();
  auto notices = list_json_items(*state.pool, kNoticeKind);
  if (!notices) return notices.error();

  // Ids of every notice already recorded in earlier rounds.
  std::unordered_set<std::string> sent;
  for (const auto& notice : *notices) {
    if (auto id = text_member(notice, "id")) sent.insert(std::move(*id));
  }
  std::vector<PendingSend> pending;
  for (const auto& subscription : *subscriptions) {
    for (auto& notice : due_notices(subscription, *sources, now)) {
      std::string id = notice_id(subscription.id, notice.key);
      if (sent.contains(id)) continue;
      pending.push_back({subscription, std::move(id), std::move(notice)});
    }
  }
  // Even with nothing new to send, old ids are still pruned.
  if (pending.empty()) return prune_notices(*notices, state);

  // Recorded before anything is sent: a notice goes out at most once, even when a send or the
  // run fails halfway.
  if (auto r = record_notices(state, pending, now); !r) return r.error();
  // The keys are loaded only once something is going to be sent.
  auto keys = vapid_keys(state);
  if (!keys) return keys.error();
  for (const auto& send : pending) {
    PushMessage message{send.notice.title, send.notice.body, send.notice.url, send.notice.tag,
                        send.notice.ttl};
    PushOutcome outcome = send_web_push(message, send.subscription, *keys);
    // A failed delete of a gone subscription ends the round with that error.
    if (outcome.result == PushResult::gone) {
      if (auto r = delete_subscription(state, send.subscription.id); !r) return r.error();
    } else if (outcome.result == PushResult::failed) {
      // A failed send is only logged and never retried, because its id is already recorded.
      log_event(LogLevel::warn, kPushTarget, "Notifikasi push gagal dikirim",
                {{"error", outcome.error}});
    }
  }
  return prune_notices(*notices, state);
}

}  // namespace tavro
