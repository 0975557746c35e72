/*
 * Builds the signed-in requester's portal document from whole-store reads. Every request is
 * listed, and only those the user owns are kept, newest first. Meetings and hosts are then loaded
 * once and shared by each request's meeting summary. A summary follows the meeting's moved_to
 * chain and gathers the resolved meeting with every meeting of its series. Organisation settings,
 * policy and the clock's current time complete the document, and the first failed read returns its
 * error instead of a partial document.
 */
#include "portal/portal_state.hpp"

#include <optional>
#include <string>
#include <vector>

#include "accounts/users.hpp"
#include "org/org_settings.hpp"
#include "org/policy.hpp"
#include "records/host.hpp"
#include "records/meeting.hpp"
#include "records/org.hpp"
#include "records/request.hpp"
#include "store/items.hpp"
#include "store/orderings.hpp"

namespace tavro {

namespace {

// Linear search that returns the first meeting with the id; the pointer is valid only while the
// caller's vector lives.
const Meeting* find_meeting(const std::vector<Meeting>& meetings, const std::string& id) {
  for (const Meeting& m : meetings) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

nlohmann::json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// The request's meeting after its moves to other accounts, with every date of its series.
nlohmann::json meeting_summary(const std::string& meeting_id, const std::vector<Meeting>& meetings,
                               const std::vector<Host>& hosts) {
  std::string id = meeting_id;
  // The walk follows at most kPortalMoveLimit links, so a cycle of moved_to ids still ends. A link
  // to a meeting that no longer exists stops the walk on that missing id, which then yields no
  // summary.
  for (int moves = 0; moves < kPortalMoveLimit; ++moves) {
    const Meeting* m = find_meeting(meetings, id);
    if (!m || !m->moved_to) break;
    id = *m->moved_to;
  }
  std::vector<const Meeting*> group;
  const Meeting* resolved = find_meeting(meetings, id);
  // A series gathers every meeting sharing its series id, in store order, so the top-level fields
  // below come from the first of them and not necessarily from the resolved meeting.
  if (resolved && resolved->series_id) {
    for (const Meeting& m : meetings) {
      if (m.id == id || m.series_id == resolved->series_id) group.push_back(&m);
    }
  } else if (resolved) {
    group.push_back(resolved);
  }
  if (group.empty()) return nullptr;

  const Meeting& first = *group.front();
  // Stays null when the meeting's host id matches no listed host.
  nlohmann::json host_name = nullptr;
  for (const Host& h : hosts) {
    if (h.id == first.input.host_id) {
      host_name = h.name;
      break;
    }
  }
  nlohmann::json dates = nlohmann::json::array();
  for (const Meeting* m : group) {
    dates.push_back(
        {{"start_at", m->input.start_at}, {"end_at", m->input.end_at}, {"status", m->status}});
  }
  return {{"id", first.id},
          {"status", first.status},
          {"execution", first.execution},
          {"start_at", first.input.start_at},
          {"end_at", first.input.end_at},
          {"join_url", text_or_null(first.join_url)},
          {"zoom_id", text_or_null(first.zoom_id)},
          {"passcode", text_or_null(first.passcode)},
          {"host_name", host_name},
          {"dates", std::move(dates)}};
}

}  // namespace

Result<nlohmann::json> portal_state(AppState& state, const CurrentUser& user) {
  Pool& pool = *state.pool;
  auto all = list_items<RequestRecord>(pool);
  if (!all) return all.error();
  std::vector<RequestRecord> own;
  // Requests without an owner are never shown; kept records are moved out of the full list, which
  // is not read again.
  for (RequestRecord& r : *all) {
    if (r.owner_id && *r.owner_id == user.id) own.push_back(std::move(r));
  }
  sort_requests_by_created_at_desc(own);
  auto meetings = list_items<Meeting>(pool);
  if (!meetings) return meetings.error();
  auto hosts = list_items<Host>(pool);
  if (!hosts) return hosts.error();

  nlohmann::json doc = nlohmann::json::object();
  auto org = get_org_settings(pool);
  if (!org) return org.error();
  doc["me"] = user_identity_json(user);
  doc["org"] = org_to_value(*org);
  auto policy = load_policy(pool);
  if (!policy) return policy.error();
  doc["policy"] = policy_to_value(*policy);

  nlohmann::json requests = nlohmann::json::array();
  for (const RequestRecord& r : own) {
    nlohmann::json entry = {{"id", r.id},
                            {"status", r.status},
                            {"note", r.note},
                            {"created_at", r.created_at},
                            {"data", meeting_input_to_value(r.data)},
                            {"recurrence", recurrence_to_value(r.recurrence)}};
    entry["meeting"] =
        r.meeting_id ? meeting_summary(*r.meeting_id, *meetings, *hosts) : nlohmann::json(nullptr);
    requests.push_back(std::move(entry));
  }
  doc["requests"] = std::move(requests);
  doc["server_time"] = state.clock.now_unix();
  return doc;
}

}  // namespace tavro
