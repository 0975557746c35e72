/*
 * Serves the routes through which a staff session gets the public VAPID key, and stores, reads,
 * changes, removes and tests a browser's push subscription. Each handler parses its body with
 * read_json_body, then hands off to a helper that checks the input and works in a write
 * transaction on state.pool. A subscription's id is the SHA-256 hex of its endpoint, so posting
 * the same endpoint again rewrites the same item. Creating and testing call vapid_keys, which may
 * draw a new pair and delete all stored subscriptions. Practice mode refuses only the key and
 * create routes.
 */
#include "push/push_routes.hpp"

#include <nlohmann/json.hpp>

#include "core/base64.hpp"
#include "core/digest.hpp"
#include "core/unicode.hpp"
#include "http/api_errors.hpp"
#include "http/json_body.hpp"
#include "push/endpoint.hpp"
#include "push/p256.hpp"
#include "push/vapid_keys.hpp"
#include "push/web_push.hpp"
#include "records/push.hpp"
#include "store/items.hpp"
#include "store/write_tx.hpp"

namespace tavro {
namespace {

// Compared with the raw text's byte length before parsing, so an overlong endpoint is refused
// without being parsed.
constexpr std::size_t kMaxEndpointBytes = 1000;
// A longer label is cut to this length by char_prefix rather than refused.
constexpr std::size_t kMaxLabelChars = 80;

ApiError practice_refusal() { return bad_input_error("Notifikasi tidak aktif pada mode latihan"); }

// An absolute https URL with a host, no user info, within the length limit, and not naming a
// loopback, private or link-local address: the server posts to it later.
bool is_acceptable_endpoint(std::string_view endpoint) {
  if (!endpoint.starts_with("https://") || endpoint.size() > kMaxEndpointBytes) return false;
  auto parsed = parse_push_endpoint(endpoint);
  // send_web_push repeats the push_host_allowed check before every post, so an endpoint stored
  // earlier is screened again.
  return parsed && push_host_allowed(*parsed);
}

// p256dh must decode to bytes that p256_read_point accepts, and auth must decode to exactly 16
// bytes. send_web_push rejects the same faults before encrypting, so this catches them at
// subscribe time.
bool are_acceptable_keys(const Keys& keys) {
  auto point = base64url_decode(keys.p256dh);
  auto auth = base64url_decode(keys.auth);
  return point && p256_read_point(*point) && auth && auth->size() == 16;
}

// Shared by create and update: for example 15 passes, while 20 becomes an input error.
Result<void> check_reminder(std::int64_t minutes) {
  if (is_valid_reminder_minutes(minutes)) return ok();
  return bad_input_error("Pengingat harus 0, 5, 10, 15, 30, atau 60 menit");
}

Response id_and_prefs(const std::string& id, const Prefs& prefs) {
  return json_of(nlohmann::json{{"id", id}, {"prefs", prefs_to_value(prefs)}});
}

// Every input check runs before vapid_keys or the transaction, so a refused request writes
// nothing.
Result<Response> create_subscription(AppState& state, const SubscribeInput& input) {
  if (state.practice()) return practice_refusal();
  if (!is_acceptable_endpoint(input.endpoint)) return bad_input_error("Endpoint push tidak valid");
  if (!are_acceptable_keys(input.keys)) return bad_input_error("Kunci langganan push tidak valid");
  // A body without prefs gets default Prefs, and those still go through check_reminder.
  const Prefs prefs = input.prefs.value_or(Prefs{});
  if (auto r = check_reminder(prefs.soon_minutes); !r) return r.error();
  // The pair exists before the subscription is stored: creating a first pair removes every
  // subscription, and must never remove this one.
  if (auto keys = vapid_keys(state); !keys) return keys.error();

  Subscription subscription;
  // Hashing makes the id depend only on the endpoint. The same endpoint posted twice maps to one
  // item, and the id contains no part of the URL.
  subscription.id = sha256_hex(input.endpoint);
  subscription.endpoint = input.endpoint;
  subscription.p256dh = input.keys.p256dh;
  subscription.auth = input.keys.auth;
  subscription.prefs = prefs;
  subscription.label = std::string(char_prefix(input.label, kMaxLabelChars));
  // This value is replaced below when a readable record already exists under the id.
  subscription.created_at = state.clock.now_unix();

  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  // A record that cannot be read is replaced like a missing one.
  if (auto earlier = get_item_text<Subscription>(*tx, subscription.id)) {
    // Re-subscribing keeps the stored created_at and last_sent, while endpoint, keys, prefs and
    // label take the new values.
    if (auto record = decode_subscription(*earlier)) {
      subscription.created_at = record->created_at;
      subscription.last_sent = record->last_sent;
    }
  } else if (!is_not_found(earlier.error())) {
    return earlier.error();
  }
  if (auto r = put_item(*tx, subscription.id, subscription); !r) return r.error();
  if (auto r = tx->commit(); !r) return r.error();
  return id_and_prefs(subscription.id, subscription.prefs);
}

// Replaces the whole Prefs of an existing subscription and leaves endpoint, keys, label and times
// as stored. An unknown id returns get_item's error and writes nothing.
Result<Response> update_subscription(AppState& state, Request& request, const Prefs& prefs) {
  if (auto r = check_reminder(prefs.soon_minutes); !r) return r.error();
  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  auto subscription = get_item<Subscription>(*tx, request.param);
  if (!subscription) return subscription.error();
  subscription->prefs = prefs;
  if (auto r = put_item(*tx, subscription->id, *subscription); !r) return r.error();
  if (auto r = tx->commit(); !r) return r.error();
  return id_and_prefs(request.param, prefs);
}

}  // namespace

// An exact set rather than a range: 20 or 45 fail even though they lie between allowed values.
bool is_valid_reminder_minutes(std::int64_t minutes) {
  return minutes == 0 || minutes == 5 || minutes == 10 || minutes == 15 || minutes == 30 ||
         minutes == 60;
}

// On the first call this may create and store a pair, which deletes every subscription in the same
// transaction.
Result<Response> handle_push_key(AppState& state, Request&) {
  if (state.practice()) return practice_refusal();
  auto keys = vapid_keys(state);
  if (!keys) return keys.error();
  return json_of(nlohmann::json{{"public_key", keys->public_key}});
}

Result<Response> handle_create_push_subscription(AppState& state, Request& request) {
  auto input = read_json_body<SubscribeInput>(request);
  if (!input) return body_refusal_response(input.error());
  return create_subscription(state, *input);
}

// Reads from the pool without a transaction. The answer never includes the endpoint or the keys.
Result<Response> handle_get_push_subscription(AppState& state, Request& request) {
  auto subscription = get_item<Subscription>(*state.pool, request.param);
  if (!subscription) return subscription.error();
  return json_of(nlohmann::json{{"id", subscription->id},
                                {"prefs", prefs_to_value(subscription->prefs)},
                                {"label", subscription->label},
                                {"created_at", subscription->created_at}});
}

Result<Response> handle_update_push_subscription(AppState& state, Request& request) {
  auto prefs = read_json_body<Prefs>(request);
  if (!prefs) return body_refusal_response(prefs.error());
  return update_subscription(state, request, *prefs);
}

// Answers the same whether or not the id was stored, so a repeated delete also succeeds.
Result<Response> handle_delete_push_subscription(AppState& state, Request& request) {
  if (auto r = delete_subscription(state, request.param); !r) return r.error();
  return json_of(nlohmann::json{{"removed", request.param}});
}

// push_lifetime leaves the 300-second wish unchanged because it lies within 60..43,200. A gone
// answer (404 or 410) deletes the subscription and asks the user to re-enable notifications.
Result<Response> handle_test_push_subscription(AppState& state, Request& request) {
  auto subscription = get_item<Subscription>(*state.pool, request.param);
  if (!subscription) return subscription.error();
  auto keys = vapid_keys(state);
  if (!keys) return keys.error();
  PushMessage message{"Notifikasi Tavro Meeting aktif",
                      "Perangkat ini akan menerima pemberitahuan sesuai pilihan Anda.",
                      "/settings/notifications", "test", 300};
  PushOutcome outcome = send_web_push(message, *subscription, *keys);
  switch (outcome.result) {
    case PushResult::sent:
      return json_of(nlohmann::json{{"sent", true}});
    case PushResult::gone:
      if (auto r = delete_subscription(state, subscription->id); !r) return r.error();
      return bad_input_error(
          "Langganan perangkat ini sudah tidak berlaku. Aktifkan ulang notifikasi");
    case PushResult::failed:
      // A failed send falls through to the shared return below, which passes on send_web_push's
      // text without the endpoint.
      break;
  }
  return bad_input_error(outcome.error);
}

// Every route requires a staff session. The GET, PATCH, DELETE and test routes take the
// subscription id from the path's {id}.
void register_push_routes(Router& router, AppState& state) {
  router.add({.method = "GET",
              .path = "/api/push/key",
              .guard = Guard::session_staff,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_push_key)});
  router.add({.method = "POST",
              .path = "/api/push/subscriptions",
              .guard = Guard::session_staff,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_create_push_subscription)});
  router.add({.method = "GET",
              .path = "/api/push/subscriptions/{id}",
              .guard = Guard::session_staff,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_get_push_subscription)});
  router.add({.method = "PATCH",
              .path = "/api/push/subscriptions/{id}",
              .guard = Guard::session_staff,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_update_push_subscription)});
  router.add({.method = "DELETE",
              .path = "/api/push/subscriptions/{id}",
              .guard = Guard::session_staff,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_delete_push_subscription)});
  router.add({.method = "POST",
              .path = "/api/push/subscriptions/{id}/test",
              .guard = Guard::session_staff,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_test_push_subscription)});
}

}  // namespace tavro
