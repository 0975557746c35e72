/*
 * Sends one Web Push message. send_web_push validates the stored subscription again, encrypts the
 * JSON payload as aes128gcm under a fresh sender key and salt, signs a VAPID token for the
 * endpoint's origin and posts it. It then maps the HTTP answer to sent, gone or failed. The
 * helpers fix the lifetime, payload and subject it uses, and delete_subscription is the store step
 * a caller can take on gone.
 */
#include "push/web_push.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <nlohmann/json.hpp>

#include "core/base64.hpp"
#include "core/env.hpp"
#include "http/http_client.hpp"
#include "platform/clock.hpp"
#include "platform/random.hpp"
#include "push/ece.hpp"
#include "push/endpoint.hpp"
#include "push/p256.hpp"
#include "push/vapid_token.hpp"
#include "store/items.hpp"
#include "store/write_tx.hpp"

namespace tavro {
namespace {

constexpr std::string_view kDefaultSubject = "mailto:it-support@tavro-meeting.invalid";

PushOutcome failed(std::string text) { return PushOutcome{PushResult::failed, std::move(text)}; }

// Subscription faults come back as failed, never gone, so the outcome alone does not mark the
// subscription for removal.
PushOutcome invalid(std::string_view description) {
  return failed(fmt::format("Langganan tidak valid: {}", description));
}

// The client's text without the endpoint's address, so that it may be logged and shown.
std::string without_address(std::string text, const std::string& url, const std::string& host) {
  // After each erase the search resumes at the same position, so text that joins across the gap is
  // caught too. An empty part would match everywhere, hence the early return.
  auto erase_all = [&text](const std::string& part) {
    if (part.empty()) return;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
      text.erase(at, part.size());
    }
  };
  // The full URL goes first, because erasing the host first would leave the rest of the URL
  // behind.
  erase_all(url);
  erase_all(host);
  // For a bracketed host such as [::1], the bare ::1 is erased as well.
  if (host.size() > 2 && host.front() == '[') erase_all(host.substr(1, host.size() - 2));
  // Collapses the double spaces the erasures leave, removing one space at a time and searching
  // again from the start.
  for (auto at = text.find("  "); at != std::string::npos; at = text.find("  ")) text.erase(at, 1);
  return text;
}

}  // namespace

// For example 0 becomes 60, 300 stays 300 and 86,400 becomes 43,200.
std::uint64_t push_lifetime(std::uint64_t ttl) {
  return std::clamp<std::uint64_t>(ttl, 60, 43'200);
}

std::string push_payload(const PushMessage& message) {
  // Written by hand only for the member order; the strings go through the one JSON writer.
  return "{\"title\":" + dump_json(message.title) + ",\"body\":" + dump_json(message.body) +
         ",\"url\":" + dump_json(message.url) + ",\"tag\":" + dump_json(message.tag) + "}";
}

std::string vapid_subject() {
  if (auto subject = env_set("VAPID_SUBJECT")) return *subject;
  return std::string(kDefaultSubject);
}

PushOutcome send_web_push(const PushMessage& message, const Subscription& subscription,
                          const VapidKeys& keys) {
  // Computed once because both the TTL header and the token's expiry use it.
  const std::uint64_t lifetime = push_lifetime(message.ttl);

  auto endpoint = parse_push_endpoint(subscription.endpoint);
  if (!endpoint) return invalid(endpoint.error().description);
  if (!push_host_allowed(*endpoint)) {
    return invalid("endpoint names a loopback, private or link-local address");
  }
  auto point_bytes = base64url_decode(subscription.p256dh);
  if (!point_bytes) return invalid("p256dh is not unpadded base64url");
  auto point = p256_read_point(*point_bytes);
  if (!point) return invalid("p256dh is not a P-256 point");
  auto auth = base64url_decode(subscription.auth);
  if (!auth) return invalid("auth is not unpadded base64url");
  if (auth->size() != 16) return invalid("auth is not 16 bytes");
  const std::string payload = push_payload(message);
  const std::string subject = vapid_subject();

  // Each message gets a new sender key and a 16-byte random salt, so the same payload encrypts
  // differently every time.
  PKey sender = p256_generate_key();
  std::array<std::uint8_t, 16> salt{};
  random_fill(salt);
  auto body = encrypt_aes128gcm(
      std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()), *point,
      *auth, sender.get(), salt);
  if (!body) return invalid("encryption failed");
  auto token = vapid_token(keys.key.get(), fmt::format("{}://{}", endpoint->scheme, endpoint->host),
                           subject, system_now_unix() + static_cast<std::int64_t>(lifetime));
  if (!token) return invalid("signing the VAPID token failed");

  HttpRequest request;
  request.method = "POST";
  request.url = subscription.endpoint;
  request.timeout = std::chrono::seconds(kPushTimeoutSeconds);
  request.headers.add("TTL", std::to_string(lifetime));
  request.headers.add("Content-Encoding", "aes128gcm");
  request.headers.add("Content-Type", "application/octet-stream");
  request.headers.add("Authorization", fmt::format("vapid t={}, k={}", *token, keys.public_key));
  request.body = std::string(body->begin(), body->end());

  HttpClientOptions options = http_client_options_from_env();
  // The HTTP client also screens addresses unless private_push_targets_allowed says otherwise.
  options.public_addresses_only = !private_push_targets_allowed();
  // A client of its own per message: nothing of one subscription's connection serves another.
  HttpClient client(std::move(options));
  HttpResponse answer = client.send(request);
  if (!answer.answered()) {
    return failed(
        fmt::format("Layanan push tidak terjangkau: {}",
                    without_address(answer.error, subscription.endpoint, endpoint->host)));
  }
  if (answer.status >= 200 && answer.status <= 299) return PushOutcome{PushResult::sent, {}};
  // 404 and 410 mean gone. Every other status outside 2xx, including redirects, is failed.
  if (answer.status == 404 || answer.status == 410) return PushOutcome{PushResult::gone, {}};
  return failed(fmt::format("Layanan push menolak ({})", answer.status));
}

Result<void> delete_subscription(const AppState& state, std::string_view id) {
  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  // If delete_item fails, the transaction is left uncommitted.
  if (auto r = delete_item<Subscription>(*tx, id); !r) return r.error();
  return tx->commit();
}

}  // namespace tavro
