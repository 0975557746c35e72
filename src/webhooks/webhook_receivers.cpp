/*
 * Receives Zoom webhook deliveries over two routes and decides which secret signed them. The
 * per-connection route checks only that connection's secret. The shared route tries each
 * registered connection in turn, then the living staged secrets, and refuses the delivery when
 * none verifies. A delivery verified by a connection goes on to receive_zoom_webhook; one verified
 * only by a staged secret gets an answer but is not stored.
 */
#include "webhooks/webhook_receivers.hpp"

#include <mutex>
#include <shared_mutex>
#include <vector>

#include "http/json_body.hpp"
#include "records/json.hpp"
#include "records/json_members.hpp"
#include "store/items.hpp"
#include "webhooks/inbox_intake.hpp"
#include "webhooks/staged_secrets.hpp"
#include "webhooks/webhook_signature.hpp"
#include "webhooks/webhook_texts.hpp"
#include "zoom/zoom_client.hpp"

namespace tavro {
namespace {

Result<Response> answer_of(Result<nlohmann::json> answer) {
  if (!answer) return answer.error();
  return json_of(*answer);
}

// Copies the connections while holding a shared lock on the registry, so signature checks and
// receiving run after the lock is released.
std::vector<Connection> registry_copy(const AppState& state) {
  const ConnectionRegistry& registry = state.zoom->registry;
  std::shared_lock lock(registry.mutex);
  std::vector<Connection> out;
  out.reserve(registry.connections.size());
  for (const auto& [id, connection] : registry.connections) out.push_back(connection);
  return out;
}

// A delivery verified only by a staged secret: nothing is stored, and only a URL validation
// gets a real answer, so the administrator can finish setting up the Zoom app.
Result<Response> answer_staged(std::string_view secret, std::string_view body) {
  auto delivery = parse_json(body);
  if (!delivery) return bad_input_error(std::string(kWebhookBadJsonText));
  auto event = json_text(json_member(*delivery, "event"));
  if (event && *event == "endpoint.url_validation") {
    return answer_of(url_validation_answer(secret, *delivery));
  }
  nlohmann::json answer = nlohmann::json::object();
  // Any other event verified by a staged secret is acknowledged with received false, and nothing
  // else happens.
  answer["received"] = false;
  return json_of(answer);
}

}  // namespace

Result<Response> handle_connection_webhook(AppState& state, Request& request) {
  if (state.practice()) return bad_input_error(std::string(kWebhookPracticeText));
  auto connection = zoom_client_for(state, request.param);
  // An unknown connection id is answered as not found before any signature is looked at.
  if (!connection) return not_found_error("Koneksi tidak ditemukan");
  if (connection->webhook_secret.empty()) {
    return bad_input_error("Secret token webhook belum diisi untuk koneksi ini");
  }
  auto headers = webhook_signature_headers(request.headers);
  if (!webhook_signature_matches(connection->webhook_secret, headers.timestamp, request.body,
                                 headers.signature, state.clock.now_unix())) {
    return unauthenticated_error("Signature webhook tidak valid");
  }
  return answer_of(receive_zoom_webhook(state, *connection, request.body));
}

Result<Response> handle_zoom_webhook(AppState& state, Request& request) {
  if (state.practice()) return bad_input_error(std::string(kWebhookPracticeText));
  auto headers = webhook_signature_headers(request.headers);
  // One clock reading serves every secret tried, so all of them are judged against the same
  // freshness window.
  const std::int64_t now = state.clock.now_unix();
  auto verifies = [&](std::string_view secret) {
    return webhook_signature_matches(secret, headers.timestamp, request.body, headers.signature,
                                     now);
  };
  // The first connection whose secret verifies decides the answer, whatever that answer is.
  for (const auto& connection : registry_copy(state)) {
    if (connection.webhook_secret.empty() || !verifies(connection.webhook_secret)) continue;
    return answer_of(receive_zoom_webhook(state, connection, request.body));
  }
  // Staged secrets are read straight from the pool, outside any write transaction, and only after
  // no connection's secret has verified.
  auto staged = list_json_items(*state.pool, kWebhookPendingKind);
  if (!staged) return staged.error();
  // Staged secrets are tried in list order; the first that verifies answers.
  for (const auto& secret : select_webhook_secret(*staged, *state.vault, now)) {
    if (verifies(secret)) return answer_staged(secret, request.body);
  }
  return unauthenticated_error(
      "Signature tidak cocok dengan Secret Token mana pun. Simpan Secret Token di "
      "Tavro Meeting lalu validasi ulang");
}

}  // namespace tavro
