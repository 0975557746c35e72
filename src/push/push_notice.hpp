#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/connection.hpp"
#include "records/host.hpp"
#include "records/meeting.hpp"
#include "records/operation.hpp"
#include "records/push.hpp"
#include "records/request.hpp"

namespace tavro {

// One notice due to one subscription. `key` names the event (record id and, for most kinds, a
// time or status), so a changed time or status is a new notice.
struct PushNotice {
  std::string key;
  std::string title;
  std::string body;
  std::string url;
  std::string tag;
  std::uint64_t ttl = 0;

  friend bool operator==(const PushNotice&, const PushNotice&) = default;
};

// The stored records that notices are made of, each list in id order.
struct NoticeSources {
  std::vector<Meeting> meetings;
  std::vector<Host> hosts;
  std::vector<RequestRecord> requests;
  std::vector<Operation> operations;
  std::vector<ConnectionRecord> connections;
};

// The notices the subscription's choices ask for at `now`, in sending order: soon, started and
// ended, requests, operations, connections. Events from before the subscription are left out
// (except reminders, which look only ahead).
std::vector<PushNotice> due_notices(const Subscription& subscription, const NoticeSources& sources,
                                    std::int64_t now);

// "{first 16 characters of the subscription id}:{key}".
std::string notice_id(const std::string& subscription_id, const std::string& key);

// "%H:%M" at UTC+7 (push texts always show WIB); empty outside the years -32767..32767.
std::string time_label(std::int64_t instant);
// "%d/%m" at UTC+7; empty outside the same range.
std::string date_label(std::int64_t instant);

}  // namespace tavro
