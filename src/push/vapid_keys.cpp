#include "push/vapid_keys.hpp"

#include <algorithm>

#include "core/base64.hpp"
#include "platform/random.hpp"
#include "push/p256.hpp"
#include "store/items.hpp"
#include "store/store_errors.hpp"
#include "store/vault.hpp"
#include "store/write_tx.hpp"

namespace tavro {
namespace {

constexpr std::string_view kDeleteSubscriptionsSql = "DELETE FROM items WHERE kind=$1";

VapidKeys keys_of(PKey key, std::string public_key) {
  return VapidKeys{std::shared_ptr<EVP_PKEY>(key.release(), PKeyFree{}), std::move(public_key)};
}

// The stored pair when the item exists and can be used; a body that is not a VapidRecord is
// logged as unreadable data, other unusable pairs are replaced quietly.
Result<std::optional<VapidKeys>> read_stored(const Vault& vault, Result<std::string> body) {
  if (!body) {
    if (is_not_found(body.error())) return std::optional<VapidKeys>();
    return body.error();
  }
  auto record = decode_item<VapidRecord>(kKindOf<VapidRecord>, kVapidId, *body);
  if (!record) {
    log_error_cause(record.error());
    return std::optional<VapidKeys>();
  }
  return vapid_keys_from_record(vault, *record);
}

PKey draw_key() {
  // Rejection sampling keeps the scalar uniform in [1, n - 1].
  for (;;) {
    P256Scalar scalar{};
    random_fill(scalar);
    PKey key = p256_key_from_scalar(scalar);
    std::fill(scalar.begin(), scalar.end(), std::uint8_t{0});
    if (key) return key;
  }
}

}  // namespace

std::optional<VapidKeys> vapid_keys_from_record(const Vault& vault, const VapidRecord& record) {
  auto opened = open_secret(vault, record.private_key);
  if (!opened) return std::nullopt;
  auto scalar = base64url_decode(*opened);
  std::fill(opened->begin(), opened->end(), '\0');
  if (!scalar || scalar->size() != 32) return std::nullopt;
  PKey key = p256_key_from_scalar(*scalar);
  std::fill(scalar->begin(), scalar->end(), std::uint8_t{0});
  if (!key) return std::nullopt;
  return keys_of(std::move(key), record.public_key);
}

Result<VapidKeys> vapid_keys(const AppState& state) {
  auto stored = read_stored(*state.vault, get_item_text<VapidRecord>(*state.pool, kVapidId));
  if (!stored) return stored.error();
  if (*stored) return std::move(**stored);

  PKey key = draw_key();
  P256Scalar scalar = p256_private_scalar(key.get());
  std::string scalar_text = base64url_encode(scalar);
  VapidRecord record{base64url_encode(p256_public_point(key.get())),
                     seal_secret(*state.vault, scalar_text)};
  std::fill(scalar.begin(), scalar.end(), std::uint8_t{0});
  std::fill(scalar_text.begin(), scalar_text.end(), '\0');

  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  // Another caller may have stored a pair since the read above; taking it keeps the
  // subscriptions made under it, which a second replacement would delete.
  auto meanwhile = read_stored(*state.vault, get_item_text<VapidRecord>(*tx, kVapidId));
  if (!meanwhile) return meanwhile.error();
  if (*meanwhile) return std::move(**meanwhile);
  if (auto r = put_item(*tx, kVapidId, record); !r) return r.error();
  if (auto r = tx->run_on_item(kKindOf<Subscription>, "", kDeleteSubscriptionsSql,
                               {kKindOf<Subscription>});
      !r) {
    return storage_error(r.error());
  }
  if (auto r = tx->commit(); !r) return r.error();
  return keys_of(std::move(key), record.public_key);
}

}  // namespace tavro
