/*
 * Writes and reads the backup document, a compact JSON object whose items, reservations and
 * idempotency members hold rows as fixed-length arrays rather than objects. On the reading side,
 * read_fixed_row backs the Codec specialisations for TextTriple and ReservationRow, and the
 * Record<Snapshot> field table uses them for its three row vectors. The writing side builds the
 * text by hand with member_name and the two row writers, in the same member order as the table, so
 * that read_snapshot can read back what serialize_snapshot writes.
 */
#include "records/snapshot.hpp"

#include "records/json_writer.hpp"
#include "records/record_codec.hpp"

namespace tavro {

// Rows are arrays of a fixed length, never objects.
template <class Row, std::size_t N, class ReadAt>
bool read_fixed_row(JsonReader& r, Row& out, ReadAt read_at) {
  // Leading white space is skipped. An exhausted input or a value that is not an array ends the
  // read with the reader's own error.
  int c = r.peek_ws();
  if (c == JsonReader::kEof) return r.eof_value();
  if (c != '[') return r.invalid_type("a sequence");
  if (!r.enter()) return false;
  r.eat();
  bool first = true;
  for (std::size_t k = 0; k < N; ++k) {
    // A result of 0 means the array closed before element k. A negative result means the reader
    // already holds an error, so only the 0 case adds a message. Example: ["a","b"] read as a
    // TextTriple fails at k = 2 with "invalid length 2, expected 3 elements".
    int more = r.next_element(first);
    if (more == 0) r.fail_data(fmt::format("invalid length {}, expected {} elements", k, N));
    if (more <= 0 || !read_at(r, out, k)) {
      r.abandon_seq();
      return false;
    }
  }
  // After exactly N elements have been read, end_seq decides whether the array may close there.
  r.leave();
  return r.end_seq();
}

template <>
struct Codec<TextTriple> {
  static bool read(JsonReader& r, TextTriple& out) {
    return read_fixed_row<TextTriple, 3>(r, out,
                                         [](JsonReader& rr, TextTriple& row, std::size_t k) {
                                           return Codec<std::string>::read(rr, row[k]);
                                         });
  }
};

template <>
struct Codec<ReservationRow> {
  static bool read(JsonReader& r, ReservationRow& out) {
    return read_fixed_row<ReservationRow, 5>(
        r, out, [](JsonReader& rr, ReservationRow& row, std::size_t k) {
          // Element positions follow the order used by write_reservation_rows_field: three
          // strings, then start_at and end_at. With N = 5, the default case is reached only for k
          // = 4.
          switch (k) {
            case 0:
              return Codec<std::string>::read(rr, row.id);
            case 1:
              return Codec<std::string>::read(rr, row.meeting_id);
            case 2:
              return Codec<std::string>::read(rr, row.host_id);
            case 3:
              return Codec<std::int64_t>::read(rr, row.start_at);
            default:
              return Codec<std::int64_t>::read(rr, row.end_at);
          }
        });
  }
};

template <>
struct Record<Snapshot> {
  using T = Snapshot;
  static constexpr std::string_view name = "Snapshot";
  static constexpr auto fields = std::tuple{
      req("format", &T::format),
      req("created_at", &T::created_at),
      req("mode", &T::mode),
      req("version", &T::version),
      req("key", &T::key),
      req("items", &T::items),
      req("reservations", &T::reservations),
      req("idempotency", &T::idempotency),
  };
};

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

// Only format is written with first = true. Every later member, including the three row writers
// through their default argument, is preceded by a comma.
std::string serialize_snapshot(const Snapshot& snapshot) {
  std::string out = "{";
  member_name(out, "format", true);
  write_json_u64(out, snapshot.format);
  member_name(out, "created_at", false);
  write_json_i64(out, snapshot.created_at);
  member_name(out, "mode", false);
  write_json_string(out, snapshot.mode);
  member_name(out, "version", false);
  write_json_string(out, snapshot.version);
  member_name(out, "key", false);
  write_json_string(out, snapshot.key);
  write_text_triples_field(out, "items", snapshot.items);
  write_reservation_rows_field(out, snapshot.reservations);
  write_text_triples_field(out, "idempotency", snapshot.idempotency);
  out += '}';
  return out;
}

JsonResult<Snapshot> read_snapshot(std::string_view text) {
  JsonReader r(text);
  Snapshot out{};
  // A failure in either the object read or the check on the text after it returns the error the
  // reader recorded.
  if (!Codec<Snapshot>::read(r, out) || !detail::finish_text(r)) return r.error();
  return out;
}

}  // namespace tavro
