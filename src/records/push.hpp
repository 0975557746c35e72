#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/body_reader.hpp"
#include "records/json.hpp"

namespace tavro {

struct Prefs {
  std::int64_t soon_minutes = 10;
  bool live = true;
  bool requests = true;
  bool problems = true;

  friend bool operator==(const Prefs&, const Prefs&) = default;
};

// One browser's push subscription (kind `push_sub`).
struct Subscription {
  std::string id;  // hex SHA-256 of the endpoint
  std::string endpoint;
  std::string p256dh;
  std::string auth;
  Prefs prefs;
  std::string label;
  std::int64_t created_at = 0;
  std::int64_t last_sent = 0;

  friend bool operator==(const Subscription&, const Subscription&) = default;
};

struct Keys {
  std::string p256dh;
  std::string auth;
};

// Body of POST /api/push/subscriptions.
struct SubscribeInput {
  std::string endpoint;
  Keys keys;
  std::optional<Prefs> prefs;
  std::string label;
};

// The Web Push key pair (kind `setting`, id `vapid`): the public point as unpadded base64url and
// the private scalar, base64url too, sealed with the server key.
struct VapidRecord {
  std::string public_key;
  std::string private_key;

  friend bool operator==(const VapidRecord&, const VapidRecord&) = default;
};

JsonResult<Subscription> decode_subscription(std::string_view text);
nlohmann::json prefs_to_value(const Prefs& prefs);

}  // namespace tavro
