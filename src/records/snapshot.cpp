#include "records/snapshot.hpp"

#include "records/json_writer.hpp"

namespace tavro {

namespace {

void member_name(std::string& out, std::string_view name, bool first) {
  if (!first) out += ',';
  write_json_string(out, name);
  out += ':';
}

}  // namespace

void write_text_triples_field(std::string& out, std::string_view name,
                              const std::vector<TextTriple>& rows, bool first) {
  member_name(out, name, first);
  out += '[';
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) out += ',';
    out += '[';
    for (std::size_t k = 0; k < 3; ++k) {
      if (k) out += ',';
      write_json_string(out, rows[i][k]);
    }
    out += ']';
  }
  out += ']';
}

void write_reservation_rows_field(std::string& out, const std::vector<ReservationRow>& rows,
                                  bool first) {
  member_name(out, "reservations", first);
  out += '[';
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) out += ',';
    const auto& r = rows[i];
    out += '[';
    write_json_string(out, r.id);
    out += ',';
    write_json_string(out, r.meeting_id);
    out += ',';
    write_json_string(out, r.host_id);
    out += ',';
    write_json_i64(out, r.start_at);
    out += ',';
    write_json_i64(out, r.end_at);
    out += ']';
  }
  out += ']';
}

}  // namespace tavro
