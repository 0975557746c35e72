#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/api_error.hpp"
#include "push/vapid_keys.hpp"
#include "records/push.hpp"
#include "state/app_state.hpp"

namespace tavro {

// One notification for one browser.
struct PushMessage {
  std::string title;
  std::string body;
  std::string url;
  std::string tag;
  std::uint64_t ttl = 0;  // wished lifetime in seconds; see push_lifetime
};

enum class PushResult { sent, gone, failed };

struct PushOutcome {
  PushResult result = PushResult::failed;
  std::string error;  // Indonesian, for `failed` only; never holds the endpoint
};

inline constexpr std::int64_t kPushTimeoutSeconds = 15;

// The lifetime actually asked of the push service: the wish limited to 60..43,200 seconds.
std::uint64_t push_lifetime(std::uint64_t ttl);

// The encrypted payload: compact JSON with title, body, url and tag in that order.
std::string push_payload(const PushMessage& message);

// VAPID_SUBJECT as set (also when empty), else the built-in operators' contact.
std::string vapid_subject();

// Encrypts the message for the subscription's browser, signs a VAPID token and posts it to the
// endpoint. Touches no store and logs nothing: the caller decides what an outcome means.
PushOutcome send_web_push(const PushMessage& message, const Subscription& subscription,
                          const VapidKeys& keys);

// Removes the item (push_sub, id) in a write transaction of its own; an id that is not stored
// succeeds.
Result<void> delete_subscription(const AppState& state, std::string_view id);

}  // namespace tavro
