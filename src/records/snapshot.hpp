#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/json.hpp"

namespace tavro {

// Rows of the backup document: arrays of values, not objects.
using TextTriple = std::array<std::string, 3>;  // items: kind, id, body; idempotency rows

struct ReservationRow {
  std::string id;
  std::string meeting_id;
  std::string host_id;
  std::int64_t start_at = 0;
  std::int64_t end_at = 0;

  friend bool operator==(const ReservationRow&, const ReservationRow&) = default;
};

// The whole store of one installation as a backup carries it.
struct Snapshot {
  std::uint32_t format = 1;
  std::int64_t created_at = 0;
  std::string mode;
  std::string version;
  std::string key;  // the writer's server key, 64 lower-case hex digits
  std::vector<TextTriple> items;
  std::vector<ReservationRow> reservations;
  std::vector<TextTriple> idempotency;

  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// The compact document, members in declaration order.
std::string serialize_snapshot(const Snapshot& snapshot);

// Every member required and given once; unknown members ignored; each row an array of exactly
// its elements; the array form of the eight members accepted; white space may follow.
JsonResult<Snapshot> read_snapshot(std::string_view text);

// Append `"name":[[...],...]` to an object being written; a comma first unless `first`.
void write_text_triples_field(std::string& out, std::string_view name,
                              const std::vector<TextTriple>& rows, bool first = false);
void write_reservation_rows_field(std::string& out, const std::vector<ReservationRow>& rows,
                                  bool first = false);

}  // namespace tavro
