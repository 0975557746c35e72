/*
 * Holds two TLS hooks for libcurl: add_extra_ca loads the file into the store libcurl already
 * built, so the extra roots join the default ones instead of replacing them, and use_system_roots
 * turns on native roots only when roots_in_system_store says so.
 */
#include "http/extra_ca.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <string>

#include "platform/tls_roots.hpp"

namespace tavro {

CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* user) {
  const auto* file = static_cast<const std::string*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  // A file that cannot be loaded fails the TLS context setup, and with it the whole transfer, with
  // CURLE_SSL_CACERT_BADFILE.
  if (X509_STORE_load_file(store, file->c_str()) != 1) return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

void use_system_roots(CURL* curl) {
  if (roots_in_system_store()) curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, CURLSSLOPT_NATIVE_CA);
}

}  // namespace tavro
