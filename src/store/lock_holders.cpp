/*
 * Builds two texts from lock holders: a log line that names each holder, and a key that stays
 * equal for as long as the same sessions hold the lock. Every field goes through printable first.
 */
#include "store/lock_holders.hpp"

#include <fmt/format.h>

namespace tavro {

namespace {

// Each byte below 0x20, and 0x7f, becomes '?', so "a\nb" gives "a?b". Bytes from 0x80 up stay, so
// UTF-8 text survives.
std::string printable(std::string text) {
  for (char& ch : text) {
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = '?';
  }
  return text;
}

}  // namespace

std::string describe_lock_holders(const std::vector<LockHolder>& holders) {
  std::string out;
  for (const LockHolder& h : holders) {
    if (!out.empty()) out += "; ";
    if (h.prepared) {
      out += fmt::format("prepared transaction '{}' (user {}, database {}, prepared {} s ago)",
                         printable(*h.prepared), printable(h.user), printable(h.client),
                         printable(h.open_for));
      continue;
    }
    // Checked after `prepared`, so a holder with pid "0" and no global id is named only as a
    // prepared transaction, with none of its other fields.
    if (h.pid == "0") {
      out += "a prepared transaction";
      continue;
    }
    const std::string program = printable(h.program);
    const std::string state = printable(h.state);
    out += fmt::format("pid {} ({}, user {} from {}, {}", printable(h.pid),
                       program.empty() ? "no program name" : program, printable(h.user),
                       printable(h.client), state.empty() ? "state unknown" : state);
    // An unknown age ("-1") is left out. For example, pid 42, empty program, user app, client
    // local, state idle and age "-1" give "pid 42 (no program name, user app from local, idle)".
    if (h.open_for != "-1")
      out += fmt::format(", transaction open for {} s", printable(h.open_for));
    out += ")";
  }
  return out;
}

std::string lock_holders_key(const std::vector<LockHolder>& holders) {
  std::string out;
  for (const LockHolder& h : holders) {
    if (!out.empty()) out += ',';
    out += h.prepared ? "prepared " + printable(*h.prepared) : "pid " + printable(h.pid);
  }
  return out;
}

}  // namespace tavro
