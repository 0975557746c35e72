#include "platform/tls_roots.hpp"

namespace tavro {

bool roots_in_system_store() { return true; }

}  // namespace tavro
