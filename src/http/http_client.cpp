/*
 * Sends one outbound HTTP(S) request per call through libcurl. Each send creates a fresh easy
 * handle and attaches it to the one share handle the client owns, so connections, DNS answers and
 * TLS sessions are reused across calls and threads, with one mutex for each kind of shared data.
 * Header fields are validated first, then libcurl is configured, and three callbacks fill a
 * Transfer: the body up to a size cap, the last answer's fields, and whether a non-public address
 * was refused. Failures come back as status 0 with a log-only error text.
 */
#include "http/http_client.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <array>
#include <cstdlib>
#include <mutex>

#include "core/ascii.hpp"
#include "core/env.hpp"
#include "http/extra_ca.hpp"
#include "http/target_address.hpp"
#include "platform/sockets.hpp"

namespace tavro {
namespace {

// One mutex for each lock kind libcurl can ask for, indexed by curl_lock_data; the share handle's
// user data points here, so this must stay at one address while the handle lives (it does, inside
// the heap-held Impl).
struct CurlShare {
  CURLSH* handle = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

void share_lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<CurlShare*>(user)->locks[data].lock();
}

void share_unlock(CURL*, curl_lock_data data, void* user) {
  static_cast<CurlShare*>(user)->locks[data].unlock();
}

// Per-send state shared by the body, header and socket callbacks; the two flags later explain why
// curl_easy_perform failed.
struct Transfer {
  HttpResponse* response;
  std::size_t max_body;
  bool too_large = false;
  bool address_refused = false;
};

// Refuses the connection before it is made when the resolved address is not public.
curl_socket_t open_public_socket(void* user, curlsocktype, curl_sockaddr* address) {
  // Runs after name resolution, on the address about to be connected, so a public-looking name
  // that resolves to a non-public address is caught too; CURL_SOCKET_BAD makes libcurl fail that
  // connection.
  if (!is_public_address(&address->addr)) {
    static_cast<Transfer*>(user)->address_refused = true;
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype, address->protocol);
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  // Returning fewer bytes than given makes libcurl abort with a write error, and the flag lets
  // send report the size cap instead; with the default 32 MiB cap, a chunk that would carry the
  // body past it stops the transfer.
  if (t->response->body.size() + n > t->max_body) {
    t->too_large = true;
    return 0;
  }
  t->response->body.append(data, n);
  return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  std::string_view line(data, n);
  // Each status line starts a new answer (an interim 100 Continue, a proxy's CONNECT answer):
  // only the last answer's fields count.
  if (line.starts_with("HTTP/")) {
    t->response->headers = Headers{};
    return n;
  }
  auto colon = line.find(':');
  // Lines without a colon, such as the blank line that ends the head, and lines that start with a
  // colon are skipped but still reported as consumed, so the transfer goes on.
  if (colon == std::string_view::npos || colon == 0) return n;
  // Names are kept as received; the value after the colon is trimmed at both ends by the
  // core/ascii helpers.
  t->response->headers.add(
      std::string(line.substr(0, colon)),
      std::string(trim_ascii_back(trim_ascii_front(line.substr(colon + 1)), kAsciiWhiteSpace)));
  return n;
}

HttpResponse no_answer(std::string error) {
  HttpResponse r;
  r.error = std::move(error);
  return r;
}

}  // namespace

struct HttpClient::Impl {
  HttpClientOptions options;
  CurlShare share;
};

HttpClientOptions http_client_options_from_env() {
  HttpClientOptions options;
  // An empty SSL_CERT_FILE counts as unset, so no extra bundle is loaded for it.
  if (auto file = env_set("SSL_CERT_FILE"); file && !file->empty()) options.extra_ca_file = file;
  return options;
}

HttpClient::HttpClient(HttpClientOptions options) : impl_(std::make_unique<Impl>()) {
  // Reference-counted and thread-safe in the libcurl we build against.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  impl_->options = std::move(options);
  impl_->share.handle = curl_share_init();
  // The lock functions and user data are set before the shared kinds, and all before any send can
  // attach an easy handle.
  curl_share_setopt(impl_->share.handle, CURLSHOPT_LOCKFUNC, share_lock);
  curl_share_setopt(impl_->share.handle, CURLSHOPT_UNLOCKFUNC, share_unlock);
  curl_share_setopt(impl_->share.handle, CURLSHOPT_USERDATA, &impl_->share);
  curl_share_setopt(impl_->share.handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(impl_->share.handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(impl_->share.handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

// The share handle goes first, then curl_global_cleanup balances the init in the constructor; no
// send may still be running at this point.
HttpClient::~HttpClient() {
  curl_share_cleanup(impl_->share.handle);
  curl_global_cleanup();
}

HttpResponse HttpClient::send(const HttpRequest& request) const {
  // Checked before any libcurl work; the name must also be non-empty and free of colons, because
  // it is joined as "name: value".
  for (const auto& f : request.headers.fields()) {
    // A header line must never be split by data that carries CR or LF.
    if (f.name.empty() || !is_valid_header_value(f.name) || f.name.find(':') != std::string::npos ||
        !is_valid_header_value(f.value)) {
      return no_answer("invalid header field");
    }
  }

  CURL* curl = curl_easy_init();
  if (curl == nullptr) return no_answer("curl_easy_init failed");

  HttpResponse response;
  // Lives on this stack frame; the callbacks use the pointer to it only inside curl_easy_perform
  // below.
  Transfer transfer{&response, impl_->options.max_body_bytes};
  std::array<char, CURL_ERROR_SIZE> error_text{};

  curl_slist* header_list = nullptr;
  for (const auto& f : request.headers.fields()) {
    header_list = curl_slist_append(header_list, (f.name + ": " + f.value).c_str());
  }
  // No "Expect: 100-continue" round trip before larger bodies.
  header_list = curl_slist_append(header_list, "Expect:");

  // Attaching the share handle is what lets this fresh easy handle reuse pooled connections,
  // cached DNS answers and TLS sessions.
  curl_easy_setopt(curl, CURLOPT_SHARE, impl_->share.handle);
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Needed because sends run on several threads, where libcurl must not use signals for its
  // timeouts.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // A timeout of 0 ms means libcurl applies no limit at all.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  // A 3xx answer comes back to the caller as it is, with its Location among the header fields.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  use_system_roots(curl);
  if (impl_->options.extra_ca_file) {
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, add_extra_ca);
    // Points into the client's own options, which outlive every send; add_extra_ca reads the path
    // again for each new TLS context.
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &*impl_->options.extra_ca_file);
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text.data());
  if (impl_->options.public_addresses_only) {
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, open_public_socket);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &transfer);
  }

  if (request.basic_auth) {
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(curl, CURLOPT_USERNAME, request.basic_auth->username.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, request.basic_auth->password.c_str());
  }

  // GET, HEAD and POST use libcurl's own modes; any other method word, such as PATCH or DELETE, is
  // sent as given through CUSTOMREQUEST.
  if (request.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    // POSTFIELDS does not copy, so the body must stay alive through curl_easy_perform, which holds
    // because send keeps the request by reference; the explicit size also lets bodies with NUL
    // bytes go whole.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body->size()));
  } else if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
  }

  CURLcode code = curl_easy_perform(curl);
  long status = 0;
  // The status is read before cleanup, since the handle is gone afterwards; the header list is
  // freed only after the handle that points at it.
  if (code == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  curl_slist_free_all(header_list);

  if (code != CURLE_OK) {
    // The flags come first because an aborted write or a refused socket shows up in the code only
    // as a generic write or connect error.
    if (transfer.too_large) return no_answer("answer body too large");
    if (transfer.address_refused) {
      return no_answer("destination address not allowed (loopback, private or link-local)");
    }
    std::string text = curl_easy_strerror(code);
    // libcurl's detailed message is added to the code's generic text when the error buffer was
    // filled.
    if (error_text[0] != '\0') text += std::string(": ") + error_text.data();
    return no_answer(std::move(text));
  }
  // A finished transfer with no usable status, such as 0, is still reported as no answer, so
  // status 0 keeps meaning failure.
  if (status < 100 || status > 999) return no_answer("no HTTP status in the answer");
  response.status = static_cast<std::uint16_t>(status);
  return response;
}

// Encodes in form style: letters, digits and - . _ * stay, a space becomes +, and every other byte
// becomes %XX. Example: the pair ("a b", "x&y") gives "a+b=x%26y", and pairs are joined with &.
std::string form_encode(const FormPairs& pairs) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto encode = [](std::string& out, std::string_view text) {
    for (unsigned char c : text) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '.' || c == '_' || c == '*') {
        out += static_cast<char>(c);
      } else if (c == ' ') {
        out += '+';
      } else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 0x0f];
      }
    }
  };
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    encode(out, name);
    out += '=';
    encode(out, value);
  }
  return out;
}

void form_body(HttpRequest& request, const FormPairs& pairs) {
  // Uses set rather than add, so a form_body after a json_body leaves one Content-Type, the form
  // one.
  request.headers.set("Content-Type", "application/x-www-form-urlencoded");
  request.body = form_encode(pairs);
}

void json_body(HttpRequest& request, std::string json_text) {
  request.headers.set("Content-Type", "application/json");
  request.body = std::move(json_text);
}

}  // namespace tavro
