/*
 * Turns a verified Zoom delivery into at most one inbox row. URL validations are answered at once,
 * events of another account are refused, and the rest are cut down to a fixed set of members and
 * inserted, with processed 0, under a digest of the connection id and the raw body. Because the
 * insert ignores a conflicting id, a repeated delivery again answers {"received": true} and adds
 * no second row.
 */
#include "webhooks/inbox_intake.hpp"

#include <array>

#include "core/digest.hpp"
#include "records/json.hpp"
#include "records/json_members.hpp"
#include "store/pool.hpp"
#include "store/store_errors.hpp"
#include "webhooks/webhook_signature.hpp"
#include "webhooks/webhook_texts.hpp"

namespace tavro {
namespace {

constexpr std::string_view kInsertInboxSql =
    "INSERT INTO webhook_inbox(id,connection_id,body,received_at,processed) "
    "VALUES($1,$2,$3,$4,0) ON CONFLICT(id) DO NOTHING";

// Every one of these is written to the stored object, as null when absent, so each stored event
// carries all five keys.
constexpr std::array<const char*, 5> kObjectMembers = {"end_time", "host_id", "id", "start_time",
                                                       "uuid"};

nlohmann::json copy_or_null(const nlohmann::json* value) {
  return value == nullptr ? nlohmann::json(nullptr) : *value;
}

bool is_url_validation(const nlohmann::json& delivery) {
  auto event = json_text(json_member(delivery, "event"));
  return event && *event == "endpoint.url_validation";
}

}  // namespace

// The digest covers the raw bytes, not the parsed JSON, so the same event sent with other
// whitespace or key order gets a row of its own.
std::string inbox_row_id(std::string_view connection_id, std::string_view body) {
  std::string bytes;
  bytes.reserve(connection_id.size() + body.size());
  bytes.append(connection_id).append(body);
  return sha256_hex(bytes);
}

nlohmann::json stored_webhook_event(const nlohmann::json& delivery) {
  // A payload or object that is missing or not an object reads as no members at all.
  const nlohmann::json* object = json_member(json_member(delivery, "payload"), "object");
  nlohmann::json meeting = nlohmann::json::object();
  for (const char* name : kObjectMembers) meeting[name] = copy_or_null(json_member(object, name));
  nlohmann::json out = nlohmann::json::object();
  out["event"] = copy_or_null(json_member(delivery, "event"));
  out["event_ts"] = copy_or_null(json_member(delivery, "event_ts"));
  out["object"] = std::move(meeting);
  return out;
}

Result<nlohmann::json> receive_zoom_webhook(const AppState& state, const Connection& connection,
                                            std::string_view body) {
  auto delivery = parse_json(body);
  if (!delivery) return bad_input_error(std::string(kWebhookBadJsonText));
  // Answered before the account check, so a validation needs no account_id.
  if (is_url_validation(*delivery))
    return url_validation_answer(connection.webhook_secret, *delivery);

  auto account = json_text(json_member(json_member(*delivery, "payload"), "account_id"));
  // A missing or non-text account_id is refused just as a mismatched one is.
  if (!account || *account != connection.account_id) {
    return unauthenticated_error("Akun event tidak sesuai koneksi");
  }

  const std::string id = inbox_row_id(connection.id, body);
  // The row keeps only the reduced event, while its id still comes from the full raw body.
  const std::string stored = dump_json(stored_webhook_event(*delivery));
  // One statement on the pool, outside the write lock: a duplicate delivery meets the primary
  // key and changes nothing.
  auto r = state.pool->run(kInsertInboxSql, {std::string_view(id), std::string_view(connection.id),
                                             std::string_view(stored), state.clock.now_unix()});
  if (!r) return storage_error(r.error());
  nlohmann::json answer = nlohmann::json::object();
  answer["received"] = true;
  return answer;
}

}  // namespace tavro
