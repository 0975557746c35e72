#pragma once

namespace tavro {

// Raises the soft limit on open files to the hard limit. Every connection holds one descriptor:
// a soft limit of 1,024 would make the service unreachable under a few thousand idle clients.
// A refusal leaves the limit as it was.
void raise_open_file_limit();

}  // namespace tavro
