/*
 * Stages webhook secret tokens an administrator enters before any connection holds them, and opens
 * the living ones for the receivers to try. Each token is trimmed, checked, sealed with the vault
 * and stored as a JSON item keyed by its SHA-256 hex, together with its creation time. Staging
 * purges expired items and inserts the new one in the same write transaction.
 */
#include "webhooks/staged_secrets.hpp"

#include "core/digest.hpp"
#include "core/unicode.hpp"
#include "http/json_body.hpp"
#include "records/json_members.hpp"
#include "store/items.hpp"
#include "store/write_tx.hpp"
#include "webhooks/webhook_texts.hpp"

namespace tavro {

namespace {

// Bounds on the trimmed token's byte length, both inclusive.
constexpr std::size_t kMinTokenBytes = 8;
constexpr std::size_t kMaxTokenBytes = 200;

}  // namespace

std::int64_t staged_created_at(const nlohmann::json& item) {
  return json_i64(json_member(item, "created_at")).value_or(0);
}

bool staged_item_alive(const nlohmann::json& item, std::int64_t now) {
  // Alive only while strictly younger than the lifetime: created at 1000 with now 173800 gives
  // 1000 > 1000, false, so an item expires exactly at 172800 seconds.
  return staged_created_at(item) > now - kStagedSecretLifetime;
}

std::vector<std::string> select_webhook_secret(const std::vector<nlohmann::json>& items,
                                               const Vault& vault, std::int64_t now) {
  std::vector<std::string> out;
  for (const auto& item : items) {
    // Expired items, items without a text secret and secrets the vault cannot open are all
    // skipped.
    if (!staged_item_alive(item, now)) continue;
    auto sealed = json_text(json_member(item, "secret"));
    if (!sealed) continue;
    auto opened = open_secret(vault, *sealed);
    if (!opened) continue;
    out.push_back(std::move(*opened));
  }
  return out;
}

Result<Response> handle_staged_webhook(AppState& state, Request&, StageInput input) {
  if (state.practice()) return bad_input_error(std::string(kWebhookPracticeText));
  std::string_view token = trim_white_space(input.secret);
  if (token.size() < kMinTokenBytes || token.size() > kMaxTokenBytes ||
      contains_white_space(token)) {
    return bad_input_error("Secret Token tidak valid");
  }
  // The id depends only on the token, so the same token always maps to the same item id.
  const std::string id = sha256_hex(token);

  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  const std::int64_t now = state.clock.now_unix();
  auto items = list_json_items(*tx, kWebhookPendingKind);
  if (!items) return items.error();
  for (const auto& item : *items) {
    // Expired items are deleted here; one without a text id cannot be addressed and stays.
    if (staged_item_alive(item, now)) continue;
    auto item_id = json_text(json_member(item, "id"));
    if (!item_id) continue;
    if (auto r = delete_item(*tx, kWebhookPendingKind, *item_id); !r) return r.error();
  }
  nlohmann::json body = nlohmann::json::object();
  body["created_at"] = now;
  body["id"] = id;
  body["secret"] = seal_secret(*state.vault, token);
  if (auto r = put_json_item(*tx, kWebhookPendingKind, id, body); !r) return r.error();
  if (auto r = tx->commit(); !r) return r.error();

  nlohmann::json answer = nlohmann::json::object();
  answer["expires_in"] = kStagedSecretLifetime;
  answer["staged"] = true;
  return json_of(answer);
}

}  // namespace tavro
