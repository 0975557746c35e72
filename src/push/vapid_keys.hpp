#pragma once

#include <memory>
#include <optional>
#include <string>

#include <openssl/types.h>

#include "core/api_error.hpp"
#include "records/push.hpp"
#include "state/app_state.hpp"

namespace tavro {

class Vault;

// The service's Web Push key pair: the P-256 key and the public point as stored (unpadded
// base64url, 87 characters).
struct VapidKeys {
  std::shared_ptr<EVP_PKEY> key;
  std::string public_key;
};

inline constexpr std::string_view kVapidId = "vapid";

// The stored pair, or a new one when none is stored or the stored one cannot be used (it is
// read from the store at every call). A new pair makes every browser's subscription useless, so
// storing it removes all subscriptions in the same transaction.
Result<VapidKeys> vapid_keys(const AppState& state);

// The pair of a stored record, or nothing when its private key does not open with the server
// key or is not a valid P-256 scalar. The public key text is taken as stored.
std::optional<VapidKeys> vapid_keys_from_record(const Vault& vault, const VapidRecord& record);

}  // namespace tavro
