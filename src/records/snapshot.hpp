#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

// Rows of the backup document: arrays of values, not objects.
using TextTriple = std::array<std::string, 3>;  // items: kind, id, body; idempotency rows

struct ReservationRow {
  std::string id;
  std::string meeting_id;
  std::string host_id;
  std::int64_t start_at = 0;
  std::int64_t end_at = 0;
};

// Append `"name":[[...],...]` to an object being written; a comma first unless `first`.
void write_text_triples_field(std::string& out, std::string_view name,
                              const std::vector<TextTriple>& rows, bool first = false);
void write_reservation_rows_field(std::string& out, const std::vector<ReservationRow>& rows,
                                  bool first = false);

}  // namespace tavro
