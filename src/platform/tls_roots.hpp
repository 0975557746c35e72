#pragma once

namespace tavro {

// Whether the trusted roots for outbound TLS live in the operating system's own certificate
// store rather than in the files OpenSSL reads by default: true on Windows, false on Linux.
bool roots_in_system_store();

}  // namespace tavro
