/*
 * Checks a push endpoint URL and decides whether its host may be contacted. Parsing uses libcurl's
 * URL API and accepts any scheme at that stage, so a non-https URL gets its own message. It then
 * requires https, a non-empty host and no user info. push_host_allowed then refuses IP literals of
 * non-public addresses unless an environment switch allows them.
 */
#include "push/endpoint.hpp"

#include <curl/curl.h>

#include <memory>
#include <stdexcept>

#include "core/env.hpp"
#include "http/target_address.hpp"

namespace tavro {
namespace {

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Owns a string that curl hands out and frees it with curl_free when the scope ends.
struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

// True only when curl reports the part as present and non-empty.
bool has_part(CURLU* url, CURLUPart part) {
  CurlText out;
  return curl_url_get(url, part, &out.text, 0) == CURLUE_OK && out.text != nullptr &&
         *out.text != '\0';
}

}  // namespace

// Called by boost::system::result when value() is read from a failed result; the fault's
// description becomes the exception message.
void throw_exception_from_error(const EndpointFault& e, const boost::source_location&) {
  throw std::runtime_error(e.description);
}

boost::system::result<PushEndpoint, EndpointFault> parse_push_endpoint(std::string_view url) {
  const auto scheme_end = url.find("://");
  // Checked before curl so that a URL lacking "://", or starting with it, gets the scheme message.
  if (scheme_end == std::string_view::npos || scheme_end == 0) {
    return EndpointFault{"missing scheme in endpoint"};
  }
  if (url.substr(scheme_end + 3).empty()) return EndpointFault{"missing host in endpoint"};
  std::unique_ptr<CURLU, UrlFree> handle(curl_url());
  if (!handle) return EndpointFault{"endpoint cannot be read"};
  std::string text(url);
  CURLUcode code =
      curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (code == CURLUE_NO_HOST) return EndpointFault{"missing host in endpoint"};
  if (code != CURLUE_OK) return EndpointFault{"endpoint is not a valid URL"};

  PushEndpoint endpoint;
  CurlText scheme;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme.text, 0) != CURLUE_OK) {
    return EndpointFault{"missing scheme in endpoint"};
  }
  endpoint.scheme = scheme.text;
  if (endpoint.scheme != "https") return EndpointFault{"endpoint is not an https URL"};
  CurlText host;
  if (curl_url_get(handle.get(), CURLUPART_HOST, &host.text, 0) != CURLUE_OK ||
      *host.text == '\0') {
    return EndpointFault{"missing host in endpoint"};
  }
  endpoint.host = host.text;
  if (has_part(handle.get(), CURLUPART_USER) || has_part(handle.get(), CURLUPART_PASSWORD) ||
      url.substr(0, url.find_first_of("/?#", scheme_end + 3)).find('@') != std::string_view::npos) {
    return EndpointFault{"user info in endpoint"};
  }
  return endpoint;
}

bool private_push_targets_allowed() { return env_is_exactly("PUSH_ALLOW_PRIVATE_TARGETS", "1"); }

bool push_host_allowed(const PushEndpoint& endpoint) {
  if (private_push_targets_allowed()) return true;
  // A host name rather than an IP literal gives no verdict here, and value_or(true) lets it
  // through.
  return ip_literal_is_public(endpoint.host).value_or(true);
}

}  // namespace tavro
