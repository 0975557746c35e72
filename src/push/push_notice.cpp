/*
 * Turns stored meetings, requests, operations and connections into the push notices one
 * subscription should get at a given moment. due_notices runs five builders in a fixed order, each
 * gated by one of the subscription's preferences, all appending to the same list. Every notice
 * gets a key naming its event, a title, a body, a link, a tag shared by notices about the same
 * record, and a time to live. Times in bodies are formatted at the WIB offset by time_label and
 * date_label.
 */
#include "push/push_notice.hpp"

#include <fmt/format.h>

#include <limits>
#include <optional>

#include "core/utc_time.hpp"

namespace tavro {
namespace {

// TTL in seconds for request, operation and connection notices: one day.
constexpr std::uint64_t kDayTtl = 86'400;
// TTL for started and ended notices: one hour.
constexpr std::uint64_t kHourTtl = 3'600;

// Notices read their times in WIB; a time without a date gives empty labels.
std::optional<LocalMoment> wib_moment(std::int64_t instant) {
  // Nothing when the instant falls outside the range the date conversion handles.
  return moment_at_offset(instant, zone_offset_seconds("WIB"));
}

// Linear search by id; a meeting whose host is not among the sources gets the fixed fallback text.
std::string host_name(const std::vector<Host>& hosts, const std::string& host_id) {
  for (const auto& host : hosts) {
    if (host.id == host_id) return host.name;
  }
  return "akun Zoom";
}

// The checks run in order: sync comes first whatever its status, then uncertain for any other
// action, then a failed create or update. Everything else gets the cancellation title.
std::string operation_title(const Operation& op) {
  if (op.action == OperationAction::sync) return "Sinkronisasi gagal";
  if (op.status == OperationStatus::uncertain) return "Hasil di Zoom perlu diverifikasi";
  if (op.action == OperationAction::create || op.action == OperationAction::create_series) {
    return "Meeting gagal dibuat";
  }
  if (op.action == OperationAction::update) return "Perubahan gagal dikirim";
  return "Pembatalan gagal";
}

void add_soon(std::vector<PushNotice>& out, const Subscription& s, const NoticeSources& src,
              std::int64_t now) {
  if (s.prefs.soon_minutes < 1) return;
  // Compared as a difference so that far-off times cannot overflow.
  const std::int64_t window = s.prefs.soon_minutes > std::numeric_limits<std::int64_t>::max() / 60
                                  ? std::numeric_limits<std::int64_t>::max()
                                  : s.prefs.soon_minutes * 60;
  for (const auto& m : src.meetings) {
    if (m.status != MeetingStatus::confirmed || m.execution != MeetingExecution::scheduled)
      continue;
    // Meetings already started get no reminder, which also keeps left positive below.
    if (m.input.start_at <= now) continue;
    const std::int64_t left = m.input.start_at - now;
    if (left > window) continue;
    // Minutes are rounded up: 61 seconds left give 2, and exactly 120 give 2.
    const std::int64_t minutes = left / 60 + (left % 60 != 0 ? 1 : 0);
    // The key includes the start time, so a rescheduled meeting is reminded again; the tag is per
    // meeting. TTL is the seconds until the start, at least 60.
    out.push_back(
        {fmt::format("soon:{}:{}", m.id, m.input.start_at),
         fmt::format("Mulai {} menit lagi", minutes),
         fmt::format("{}\n{}, {}\u2013{} WIB", m.input.topic, host_name(src.hosts, m.input.host_id),
                     time_label(m.input.start_at), time_label(m.input.end_at)),
         fmt::format("/?meeting={}", m.id), fmt::format("soon-{}", m.id),
         static_cast<std::uint64_t>(left <= 60 ? 60 : left)});
  }
}

void add_live(std::vector<PushNotice>& out, const Subscription& s, const NoticeSources& src) {
  if (!s.prefs.live) return;
  for (const auto& m : src.meetings) {
    if (m.status != MeetingStatus::confirmed) continue;
    const std::string body =
        fmt::format("{}\n{}", m.input.topic, host_name(src.hosts, m.input.host_id));
    // Only starts at or after the subscription's creation count, so a new subscriber hears nothing
    // of meetings already running.
    if (m.execution == MeetingExecution::live && m.actual_start &&
        *m.actual_start >= s.created_at) {
      // Started and ended share the tag live-{id}, so the ended notice takes the place of the
      // started one.
      out.push_back({fmt::format("live:{}:{}", m.id, *m.actual_start), "Meeting dimulai", body,
                     fmt::format("/?meeting={}", m.id), fmt::format("live-{}", m.id), kHourTtl});
    } else if (m.execution == MeetingExecution::ended && m.actual_end &&
               *m.actual_end >= s.created_at) {
      out.push_back({fmt::format("ended:{}:{}", m.id, *m.actual_end), "Meeting selesai", body,
                     fmt::format("/?meeting={}", m.id), fmt::format("live-{}", m.id), kHourTtl});
    }
  }
}

void add_requests(std::vector<PushNotice>& out, const Subscription& s, const NoticeSources& src) {
  if (!s.prefs.requests) return;
  for (const auto& r : src.requests) {
    // The request key has no time in it, so each submitted request gives at most one notice per
    // subscription.
    if (r.status != RequestStatus::submitted || r.created_at < s.created_at) continue;
    out.push_back({fmt::format("request:{}", r.id), "Permintaan meeting baru",
                   fmt::format("{}\n{}, {} {}\u2013{} WIB", r.data.topic, r.data.division,
                               date_label(r.data.start_at), time_label(r.data.start_at),
                               time_label(r.data.end_at)),
                   "/requests", fmt::format("request-{}", r.id), kDayTtl});
  }
}

void add_operations(std::vector<PushNotice>& out, const Subscription& s, const NoticeSources& src) {
  if (!s.prefs.problems) return;
  for (const auto& op : src.operations) {
    if (op.status != OperationStatus::failed && op.status != OperationStatus::uncertain) continue;
    if (op.updated_at < s.created_at) continue;
    std::string url = "/activity";
    std::string body = op.error;
    // With a meeting id, the link opens the meeting. When that meeting is among the sources, the
    // body also leads with its topic.
    if (const auto& meeting_id = op.payload.meeting_id) {
      url = fmt::format("/?meeting={}", *meeting_id);
      for (const auto& m : src.meetings) {
        if (m.id == *meeting_id) {
          body = fmt::format("{}\n{}", m.input.topic, op.error);
          break;
        }
      }
    }
    // The status is part of the key, so an operation going from failed to uncertain gives a second
    // notice.
    out.push_back({fmt::format("op:{}:{}", op.id, op.status.text()), operation_title(op), body, url,
                   fmt::format("op-{}", op.id), kDayTtl});
  }
}

void add_connections(std::vector<PushNotice>& out, const Subscription& s,
                     const NoticeSources& src) {
  if (!s.prefs.problems) return;
  for (const auto& c : src.connections) {
    // last_checked is part of the key, so each later failing check with a new time gives a new
    // notice.
    if (c.status != ConnectionStatus::error || c.last_checked < s.created_at) continue;
    out.push_back({fmt::format("conn:{}:{}", c.id, c.last_checked), "Koneksi Zoom bermasalah",
                   fmt::format("{}\n{}", c.name, c.error), "/hosts", fmt::format("conn-{}", c.id),
                   kDayTtl});
  }
}

}  // namespace

std::vector<PushNotice> due_notices(const Subscription& subscription, const NoticeSources& sources,
                                    std::int64_t now) {
  std::vector<PushNotice> out;
  add_soon(out, subscription, sources, now);
  add_live(out, subscription, sources);
  add_requests(out, subscription, sources);
  add_operations(out, subscription, sources);
  add_connections(out, subscription, sources);
  return out;
}

std::string notice_id(const std::string& subscription_id, const std::string& key) {
  // A subscription id shorter than 16 characters is used whole.
  return fmt::format("{}:{}", subscription_id.substr(0, 16), key);
}

std::string time_label(std::int64_t instant) {
  auto m = wib_moment(instant);
  if (!m) return {};
  // For example, a second_of_day of 45,000 gives "12:30".
  return fmt::format("{:02}:{:02}", m->second_of_day / 3600, m->second_of_day % 3600 / 60);
}

std::string date_label(std::int64_t instant) {
  auto m = wib_moment(instant);
  if (!m) return {};
  // Day before month, e.g. "05/03" for the fifth of March.
  return fmt::format("{:02}/{:02}", m->date.day, m->date.month);
}

}  // namespace tavro
