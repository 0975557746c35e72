#pragma once

#include <curl/curl.h>

namespace tavro {

// libcurl's SSL context hook: adds the extra CA bundle named by `user` (a std::string path) to
// the verification store libcurl set up from the system's.
CURLcode add_extra_ca(CURL* curl, void* ssl_ctx, void* user);

// Has libcurl verify peers against the operating system's own roots where they are not what
// OpenSSL reads by default (the Windows certificate store).
void use_system_roots(CURL* curl);

}  // namespace tavro
