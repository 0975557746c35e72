/*
 * Loads, stores and replaces the booking policy kept as item "default", with no fallback when it
 * is missing. update_policy checks the ranges, then opens one write transaction. In it, the policy
 * reads the stored value and refuses a change of either gap while a reservation lies ahead, then
 * writes the policy and an audit entry and commits.
 */
#include "org/policy.hpp"

#include "store/audit.hpp"
#include "store/items.hpp"
#include "store/reservations.hpp"

namespace tavro {

namespace {
constexpr std::string_view kId = "default";
}  // namespace

Result<Policy> load_policy(Pool& pool) { return get_item<Policy>(pool, kId); }

Result<Policy> get_policy_tx(WriteTx& tx) { return get_item<Policy>(tx, kId); }

void read_policy_ahead(WriteTx& tx) { read_item_ahead<Policy>(tx, kId); }

Result<void> put_policy(WriteTx& tx, const Policy& policy) { return put_item(tx, kId, policy); }

Result<Policy> update_policy(Pool& pool, const Policy& policy, std::string_view actor) {
  const auto within = [](std::int64_t v, std::int64_t lo, std::int64_t hi) {
    return v >= lo && v <= hi;
  };
  // Bounds are inclusive: gaps of 0 to 120 minutes, a horizon of 1 to 180 days.
  if (!within(policy.before_minutes, 0, 120) || !within(policy.after_minutes, 0, 120) ||
      !within(policy.horizon_days, 1, 180)) {
    return bad_input_error("Jeda 0\u2013120 menit dan horizon 1\u2013180 hari");
  }
  auto tx = begin_write(pool);
  if (!tx) return tx.error();
  auto stored = get_policy_tx(*tx);
  if (!stored) return stored.error();
  // Only a change to the before or after gap needs the reservation count, so a horizon-only change
  // skips it; the stored policy is read inside the same transaction that writes the new one.
  if (policy.before_minutes != stored->before_minutes ||
      policy.after_minutes != stored->after_minutes) {
    auto count = count_reservations_ahead(*tx, tx->clock().now_unix());
    if (!count) return count.error();
    if (*count >= 1) {
      return conflict_error(
          "Jeda tidak dapat diubah selama ada reservasi aktif. Selesaikan reservasi "
          "terlebih dahulu");
    }
  }
  if (auto r = put_policy(*tx, policy); !r) return r.error();
  if (auto r = insert_audit_entry(*tx, "Kebijakan diubah", "Pengaturan pemesanan", actor); !r) {
    return r.error();
  }
  if (auto r = tx->commit(); !r) return r.error();
  return policy;
}

}  // namespace tavro
