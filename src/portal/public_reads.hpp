#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "records/host.hpp"
#include "records/meeting.hpp"
#include "records/portal.hpp"
#include "state/sync_period.hpp"
#include "store/pool.hpp"

namespace tavro {

// GET /api/v1/meetings: the default window and its limits.
inline constexpr std::int64_t kListLookBack = 86'400;
inline constexpr std::int64_t kListDefaultSpan = 2'678'400;
inline constexpr std::int64_t kListMaxSpan = 31'622'400;
inline constexpr std::size_t kListMaxMeetings = 1'000;

// What an application may expect of a host, by the first rule that applies; a host synced longer
// ago than the limit of `sync` waits for its next sync.
enum class HostState { ready, sync_pending, needs_review, error, disabled };
std::string_view host_state_word(HostState state);
HostState public_host_state(const Host& host, std::int64_t now, const SyncPeriod& sync);
// {id, name, email, capacity, color, enabled, status, last_sync}; never the connection or health.
nlohmann::json public_host_view(const Host& host, std::int64_t now, const SyncPeriod& sync);

// The name of the first host with that id, or nothing.
std::optional<std::string> host_name_of(const std::vector<Host>& hosts, const std::string& id);
// The meeting's public form with its host's name from the list.
nlohmann::json public_meeting_of(const Meeting& meeting, const std::vector<Host>& hosts);

// {hosts: [...]} sorted by name, bytewise and stable.
Result<nlohmann::json> list_public_hosts(Pool& pool, std::int64_t now, const SyncPeriod& sync);

// {from, to, meetings: [...]}: the meetings overlapping the window, by start, at most 1,000.
Result<nlohmann::json> list_public_meetings(Pool& pool, const MeetingListQuery& query,
                                            std::int64_t now);

}  // namespace tavro
