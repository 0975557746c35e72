/*
 * Turns plain structs into JSON readers and writers driven by a per-type tuple of field
 * descriptors. Each Codec specialisation (strings, words, bool, integers, raw JSON, optionals,
 * vectors, records) offers read from a JsonReader, write into a text buffer, and value into an
 * nlohmann::json. The record codec walks the descriptor tuple with index-sequence folds, so each
 * field reaches its member's codec at compile time. Reading an object marks the fields it saw,
 * settles the rest as none, default or a missing-field failure, and only then reads flattened
 * records from the members the parent set aside. TAVRO_RECORD_CODEC instantiates the public entry
 * points once per type.
 */
#pragma once

// The generic machinery behind every record's reader and writers. Include it only from the
// .cpp of a record family (it is heavy); other code sees the declarations of records/json.hpp.
//
// Adding a record: declare the plain struct in a header, then in its .cpp
//
//   template <>
//   struct Record<VapidRecord> {
//     using T = VapidRecord;
//     static constexpr std::string_view name = "VapidRecord";  // as failure messages name it
//     static constexpr auto fields = std::tuple{
//         req("public_key", &T::public_key),   // must be present, null refused
//         opt("note", &T::note),               // std::optional: absent or null is none
//         dflt("created_at", &T::created_at),  // absent takes the default (here 0)
//     };
//   };
//   TAVRO_RECORD_CODEC(VapidRecord)
//
// `dflt(key, member, [] { return ...; })` names another default, `dflt_null` also reads null as
// the default, `flat(member)` carries another record's fields at that place. Nested records,
// std::vector, std::optional, integers, bool, std::string and nlohmann::json members just work.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "records/body_reader.hpp"
#include "records/json.hpp"
#include "records/json_reader.hpp"
#include "records/json_writer.hpp"
#include "records/word.hpp"

namespace tavro {

// Specialised once per record type: `name` (as failure messages name it) and `fields`, a tuple
// of field descriptors in declaration order.
template <class T>
struct Record;

// A type counts as a record once Record<T> is specialised with a `name`; that is what selects the
// record Codec further down.
template <class T>
concept IsRecord = requires {
  Record<T>::name;
};

namespace detail {

// How an unseen field is settled: req fails, opt takes a value-initialised member, dflt takes
// make_default.
enum class Presence { req, opt, dflt };

// One keyed field: its JSON key, the member it fills and its presence rule. make_default and
// null_default are only set by dflt and dflt_null.
template <class O, class M>
struct FieldDesc {
  using Owner = O;
  using Member = M;
  std::string_view key;
  M O::*member;
  Presence presence;
  M (*make_default)() = nullptr;  // null: the value-initialised M
  bool null_default = false;      // a present null reads as the default
};

// A keyless place whose member's own fields are read from the parent's unclaimed members and
// written inline into the parent's object.
template <class O, class M>
struct FlatDesc {
  using Owner = O;
  using Member = M;
  M O::*member;
};

// Lets the folds skip flattened places with if constexpr, since a FlatDesc has no key or presence
// to inspect.
template <class D>
inline constexpr bool kIsFlat = false;
template <class O, class M>
inline constexpr bool kIsFlat<FlatDesc<O, M>> = true;

}  // namespace detail

// Field descriptor builders.
template <class O, class M>
constexpr detail::FieldDesc<O, M> req(std::string_view key, M O::*m) {
  return {key, m, detail::Presence::req};
}
// An optional value: absent or null in an object means none; the array form needs its place.
template <class O, class M>
constexpr detail::FieldDesc<O, M> opt(std::string_view key, M O::*m) {
  return {key, m, detail::Presence::opt};
}
// type_identity_t keeps the `make` parameter out of deduction, so M comes from the member pointer
// alone and a captureless lambda can convert to M (*)().
template <class O, class M>
constexpr detail::FieldDesc<O, M> dflt(std::string_view key, M O::*m,
                                       std::type_identity_t<M (*)()> make = nullptr) {
  return {key, m, detail::Presence::dflt, make};
}
template <class O, class M>
constexpr detail::FieldDesc<O, M> dflt_null(std::string_view key, M O::*m,
                                            std::type_identity_t<M (*)()> make = nullptr) {
  return {key, m, detail::Presence::dflt, make, true};
}
template <class O, class M>
constexpr detail::FlatDesc<O, M> flat(M O::*m) {
  return {m};
}

template <class T, class Enable = void>
struct Codec;

template <>
struct Codec<std::string> {
  // Only a JSON string is accepted; end of input gives the reader's end-of-value failure, and any
  // other value a type failure naming "a string".
  static bool read(JsonReader& r, std::string& out) {
    int c = r.peek_ws();
    if (c == '"') return r.parse_string(out);
    if (c == JsonReader::kEof) return r.eof_value();
    return r.invalid_type("a string");
  }
  static void write(std::string& out, const std::string& v) { write_json_string(out, v); }
  static nlohmann::json value(const std::string& v) { return v; }
};

// A word reads any string, so records holding a word outside the set still load.
template <class E>
struct Codec<Word<E>> {
  static bool read(JsonReader& r, Word<E>& out) {
    std::string text;
    if (!Codec<std::string>::read(r, text)) return false;
    out = Word<E>(text);
    return true;
  }
  static void write(std::string& out, const Word<E>& v) { write_json_string(out, v.text()); }
  static nlohmann::json value(const Word<E>& v) { return std::string(v.text()); }
};

template <>
struct Codec<bool> {
  // The leading letter picks the value and parse_ident must then match the rest of the literal,
  // e.g. 't' followed by "rue".
  static bool read(JsonReader& r, bool& out) {
    int c = r.peek_ws();
    if (c == 't') {
      r.eat();
      out = true;
      return r.parse_ident("rue");
    }
    if (c == 'f') {
      r.eat();
      out = false;
      return r.parse_ident("alse");
    }
    if (c == JsonReader::kEof) return r.eof_value();
    return r.invalid_type("a boolean");
  }
  static void write(std::string& out, bool v) { write_json_bool(out, v); }
  static nlohmann::json value(bool v) { return v; }
};

namespace detail {
// Names used in failure messages; only these six types have a name here.
template <class I>
constexpr std::string_view int_name() {
  if constexpr (std::is_same_v<I, std::int64_t>) return "i64";
  if constexpr (std::is_same_v<I, std::int32_t>) return "i32";
  if constexpr (std::is_same_v<I, std::uint64_t>) return "u64";
  if constexpr (std::is_same_v<I, std::uint32_t>) return "u32";
  if constexpr (std::is_same_v<I, std::uint16_t>) return "u16";
  if constexpr (std::is_same_v<I, std::uint8_t>) return "u8";
}
}  // namespace detail

template <class I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
  // A u64 result is checked against the upper bound only and an i64 result against the lower bound
  // only. Example: for u8, 300 parses as u64, 300 > 255, and the failure ends "expected u8".
  static bool read(JsonReader& r, I& out) {
    constexpr std::string_view kName = detail::int_name<I>();
    int c = r.peek_ws();
    if (c == JsonReader::kEof) return r.eof_value();
    // Anything that cannot start a number is a type failure, e.g. a string where an i32 belongs.
    if (c != '-' && (c < '0' || c > '9')) return r.invalid_type(kName);
    JsonNumber n;
    if (!r.parse_number(n)) return false;
    switch (n.kind) {
      case JsonNumber::Kind::u64:
        if (n.u > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
          return r.fail_data_here(
              fmt::format("invalid value: {}, expected {}", found_unsigned(n.u), kName));
        out = static_cast<I>(n.u);
        return true;
      case JsonNumber::Kind::i64:
        // For an unsigned target every i64 result is refused outright.
        if constexpr (std::is_unsigned_v<I>) {
          return r.fail_data_here(
              fmt::format("invalid value: {}, expected {}", found_integer(n.i), kName));
        } else {
          if (n.i < static_cast<std::int64_t>(std::numeric_limits<I>::min()))
            return r.fail_data_here(
                fmt::format("invalid value: {}, expected {}", found_integer(n.i), kName));
          out = static_cast<I>(n.i);
          return true;
        }
      // An f64 result leaves the switch and reaches the type failure below, so 1.5 for an integer
      // field is reported as the wrong type, not the wrong value.
      case JsonNumber::Kind::f64:
        break;
    }
    return r.fail_data_here(fmt::format("invalid type: {}, expected {}", found_float(n.f), kName));
  }
  // Signed widths are written through the i64 writer and unsigned ones through the u64 writer,
  // widening the value.
  static void write(std::string& out, I v) {
    if constexpr (std::is_signed_v<I>) {
      write_json_i64(out, v);
    } else {
      write_json_u64(out, v);
    }
  }
  static nlohmann::json value(I v) {
    if constexpr (std::is_signed_v<I>) {
      return static_cast<std::int64_t>(v);
    } else {
      return static_cast<std::uint64_t>(v);
    }
  }
};

template <>
struct Codec<nlohmann::json> {
  // Any JSON value is taken as it stands, with no shape check.
  static bool read(JsonReader& r, nlohmann::json& out) { return r.parse_any(out); }
  static void write(std::string& out, const nlohmann::json& v) { dump_json_to(out, v); }
  static nlohmann::json value(const nlohmann::json& v) { return v; }
};

template <class X>
struct Codec<std::optional<X>> {
  static bool read(JsonReader& r, std::optional<X>& out) {
    // Only a leading 'n' is taken as null; anything else, end of input included, goes to the inner
    // codec inside a freshly emplaced X, which reports its own failure.
    if (r.peek_ws() == 'n') {
      r.eat();
      out.reset();
      return r.parse_ident("ull");
    }
    out.emplace();
    return Codec<X>::read(r, *out);
  }
  static void write(std::string& out, const std::optional<X>& v) {
    if (v) {
      Codec<X>::write(out, *v);
    } else {
      out += "null";
    }
  }
  static nlohmann::json value(const std::optional<X>& v) {
    return v ? Codec<X>::value(*v) : nlohmann::json(nullptr);
  }
};

template <class X>
struct Codec<std::vector<X>> {
  // out is cleared first, so elements read earlier are dropped. On an element failure its index is
  // prepended to the path: out.size() counts the elements already read, so the third element gives
  // "[2]".
  static bool read(JsonReader& r, std::vector<X>& out) {
    int c = r.peek_ws();
    if (c == JsonReader::kEof) return r.eof_value();
    if (c != '[') return r.invalid_type("a sequence");
    // enter is paired with leave below, and its own failure is returned as is before the bracket
    // is consumed.
    if (!r.enter()) return false;
    r.eat();
    out.clear();
    bool first = true;
    while (true) {
      int more = r.next_element(first);
      if (more < 0) return false;
      if (more == 0) break;
      X elem{};
      if (!Codec<X>::read(r, elem)) {
        r.prepend_path(fmt::format("[{}]", out.size()));
        return false;
      }
      out.push_back(std::move(elem));
    }
    r.leave();
    return r.end_seq();
  }
  static void write(std::string& out, const std::vector<X>& v) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += ',';
      Codec<X>::write(out, v[i]);
    }
    out += ']';
  }
  static nlohmann::json value(const std::vector<X>& v) {
    nlohmann::json arr = nlohmann::json::array();
    for (const auto& e : v) arr.push_back(Codec<X>::value(e));
    return arr;
  }
};

namespace detail {

template <class T>
constexpr std::size_t field_count() {
  // Counts every descriptor, flattened places included, so indices match the tuple.
  return std::tuple_size_v<std::remove_cvref_t<decltype(Record<T>::fields)>>;
}

// True when any place is flattened. This decides whether unknown object members are kept for later
// and whether the array form is offered at all.
template <class T>
constexpr bool has_flat() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    return (kIsFlat<std::remove_cvref_t<decltype(std::get<I>(Record<T>::fields))>> || ...);
  }
  (std::make_index_sequence<field_count<T>()>());
}

// Keys in descriptor order, with an empty view at each flattened place so positions line up with
// the tuple.
template <class T>
constexpr std::array<std::string_view, field_count<T>()> field_keys() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<std::string_view, sizeof...(I)>{[] {
      constexpr auto d = std::get<I>(Record<T>::fields);
      if constexpr (kIsFlat<std::remove_cvref_t<decltype(d)>>) {
        return std::string_view{};
      } else {
        return d.key;
      }
    }()...};
  }
  (std::make_index_sequence<field_count<T>()>());
}

template <class T>
inline constexpr auto kFieldKeys = field_keys<T>();

// Index of the own field named `key`, or -1. Flattened places have no key.
template <class T>
int find_field(std::string_view key) {
  const auto& keys = kFieldKeys<T>;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!keys[i].empty() && keys[i] == key) return static_cast<int>(i);
  }
  return -1;
}

template <class T>
std::string struct_expected() {
  return fmt::format("struct {}", Record<T>::name);
}

// E.g. "struct Decision with 4 elements"; a one-field record gets "element".
template <class T>
std::string array_expected() {
  constexpr std::size_t n = field_count<T>();
  return fmt::format("struct {} with {} element{}", Record<T>::name, n, n == 1 ? "" : "s");
}

// Without a make function the value-initialised Member is the default.
template <class D>
typename D::Member make_default(const D& d) {
  if (d.make_default) return d.make_default();
  return typename D::Member{};
}

// With null_default a present null is consumed and replaced by the default. Otherwise the member's
// codec sees the null, so an optional turns it into none and a string refuses it.
template <class D, class O>
bool read_field(JsonReader& r, O& out, const D& d) {
  auto& m = out.*(d.member);
  if (d.null_default && r.peek_ws() == 'n') {
    r.eat();
    if (!r.parse_ident("ull")) return false;
    m = make_default(d);
    return true;
  }
  return Codec<typename D::Member>::read(r, m);
}

// Turns a runtime index into a compile-time descriptor: the || fold stops at the matching I. At a
// flattened index nothing is read and true is returned.
template <class T>
bool read_field_at(JsonReader& r, T& out, int index) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    bool ok = true;
    (void)((static_cast<int>(I) == index
                ? (
                      [&] {
                        constexpr auto d = std::get<I>(Record<T>::fields);
                        if constexpr (!kIsFlat<std::remove_cvref_t<decltype(d)>>) {
                          ok = read_field(r, out, d);
                        }
                      }(),
                      true)
                : false) ||
           ...);
    return ok;
  }
  (std::make_index_sequence<field_count<T>()>());
}

// Settles the fields not seen, in declaration order: none, default, or "missing field".
template <class T>
bool settle_fields(JsonReader& r, T& out, const bool* seen) {
  // The && fold stops at the first failure, so the message names the earliest missing required
  // field in declaration order.
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return ([&] {
      constexpr auto d = std::get<I>(Record<T>::fields);
      if constexpr (kIsFlat<std::remove_cvref_t<decltype(d)>>) {
        return true;
      } else {
        if (seen[I]) return true;
        switch (d.presence) {
          case Presence::req:
            return r.fail_data(fmt::format("missing field `{}`", d.key));
          case Presence::opt:
            // An opt field not seen is reset to a value-initialised member, overwriting whatever
            // out held before.
            out.*(d.member) = typename std::remove_cvref_t<decltype(d)>::Member{};
            return true;
          case Presence::dflt:
            out.*(d.member) = make_default(d);
            return true;
        }
        return true;
      }
    }() && ...);
  }
  (std::make_index_sequence<field_count<T>()>());
}

// A member the parent did not claim: its key, and the reader position where its value starts, so a
// flattened record can seek back and read it later.
struct KeptMember {
  std::string key;
  std::size_t start;
};

// A flattened record read from the members its parent did not claim. Its failures carry no
// member path and take the position of the parent's end.
template <class M>
bool read_flattened(JsonReader& r, M& out, const std::vector<KeptMember>& kept) {
  constexpr std::size_t n = field_count<M>();
  bool seen[n + 1] = {};
  // resume is where the parent's member loop stopped. The reader is sent back there after each
  // kept value so the parent can still close its object.
  const std::size_t resume = r.pos();
  for (const auto& member : kept) {
    int idx = find_field<M>(member.key);
    if (idx < 0) continue;
    // The parent does not check unknown keys for duplicates, so a key repeated in the object is
    // caught here.
    if (seen[idx]) return r.fail_data(fmt::format("duplicate field `{}`", member.key));
    r.seek(member.start);
    bool ok = read_field_at(r, out, idx);
    r.seek(resume);
    if (!ok) {
      r.defer_position();
      return false;
    }
    seen[idx] = true;
  }
  return settle_fields(r, out, seen);
}

// Every flattened place scans the same kept list, so a key known to two flattened records fills
// both. The fold stops at the first failure.
template <class T>
bool read_flat_parts(JsonReader& r, T& out, const std::vector<KeptMember>& kept) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return ([&] {
      constexpr auto d = std::get<I>(Record<T>::fields);
      if constexpr (kIsFlat<std::remove_cvref_t<decltype(d)>>) {
        return read_flattened(r, out.*(d.member), kept);
      } else {
        return true;
      }
    }() && ...);
  }
  (std::make_index_sequence<field_count<T>()>());
}

// Known keys are read straight into out. Unknown ones are skipped, or, when T has a flattened
// place, recorded with their start and skipped with skip_value(true). Own fields are settled
// before flattened parts are read, so a missing own required field is reported first.
template <class T>
bool read_object_members(JsonReader& r, T& out) {
  constexpr std::size_t n = field_count<T>();
  constexpr bool kFlat = has_flat<T>();
  // The extra slot keeps the array non-empty for a record with no fields; seen is indexed by
  // descriptor position.
  bool seen[n + 1] = {};
  std::vector<KeptMember> kept;
  bool first = true;
  std::string key;
  while (true) {
    int more = r.next_key(first);
    if (more < 0) return false;
    if (more == 0) break;
    if (!r.parse_string(key)) return false;
    int idx = find_field<T>(key);
    if (idx >= 0) {
      // The duplicate check comes before the colon and value are parsed.
      if (seen[idx]) return r.fail_data(fmt::format("duplicate field `{}`", key));
      if (!r.parse_colon()) return false;
      if (!read_field_at(r, out, idx)) {
        // The key is prepended so the failure names the member it came from.
        r.prepend_path(key);
        return false;
      }
      seen[idx] = true;
    } else {
      if (!r.parse_colon()) return false;
      if constexpr (kFlat) {
        kept.push_back({key, r.pos()});
        if (!r.skip_value(true)) return false;
      } else {
        if (!r.skip_value(false)) return false;
      }
    }
  }
  if (!settle_fields(r, out, seen)) return false;
  if constexpr (kFlat) {
    return read_flat_parts(r, out, kept);
  } else {
    return true;
  }
}

template <class T>
bool read_array_members(JsonReader& r, T& out) {
  bool first = true;
  bool ended = false;
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return ([&] {
      constexpr auto d = std::get<I>(Record<T>::fields);
      if (!ended) {
        int more = r.next_element(first);
        if (more < 0) return false;
        ended = more == 0;
      }
      if (ended) {
        if (d.presence == Presence::dflt) {
          out.*(d.member) = make_default(d);
          return true;
        }
        return r.fail_data(fmt::format("invalid length {}, expected {}", I, array_expected<T>()));
      }
      if (!read_field(r, out, d)) {
        r.prepend_path(fmt::format("[{}]", I));
        return false;
      }
      return true;
    }() && ...);
  }
  (std::make_index_sequence<field_count<T>()>());
}

// The object form is always accepted; the array form only for records without flattened places,
// because read_array_members needs keyed descriptors at every position. A failed read calls
// abandon_map or abandon_seq instead of leave.
template <class T>
bool read_record(JsonReader& r, T& out) {
  int c = r.peek_ws();
  if (c == '{') {
    if (!r.enter()) return false;
    r.eat();
    if (!read_object_members(r, out)) {
      r.abandon_map();
      return false;
    }
    r.leave();
    return r.end_map();
  }
  if constexpr (!has_flat<T>()) {
    if (c == '[') {
      if (!r.enter()) return false;
      r.eat();
      if (!read_array_members(r, out)) {
        r.abandon_seq();
        return false;
      }
      r.leave();
      // Only for read_value: an over-long array is reported with its full length. Decision given
      // six elements starts n at 4, skips two, and fails with "invalid length 6, expected fewer
      // elements in array". first is false because elements were already read. From plain text,
      // end_seq deals with the extra element instead.
      if (r.from_value && r.peek_ws() != ']') {
        // A value's array longer than the record: count it whole for the message.
        std::size_t n = field_count<T>();
        bool first = false;
        while (r.next_element(first) > 0) {
          if (!r.skip_value()) return false;
          ++n;
        }
        return r.fail_data(fmt::format("invalid length {}, expected fewer elements in array", n));
      }
      return r.end_seq();
    }
  }
  if (c == JsonReader::kEof) return r.eof_value();
  return r.invalid_type(struct_expected<T>());
}

// first is shared through the recursion, so a flattened record's members join the parent object
// with commas in the right places. Keys are copied between quotes unescaped, so each must already
// be valid JSON string text.
template <class T>
void write_members(std::string& out, const T& v, bool& first) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          constexpr auto d = std::get<I>(Record<T>::fields);
          if constexpr (kIsFlat<std::remove_cvref_t<decltype(d)>>) {
            write_members(out, v.*(d.member), first);
          } else {
            if (!first) out += ',';
            first = false;
            out += '"';
            out += d.key;
            out += "\":";
            Codec<typename std::remove_cvref_t<decltype(d)>::Member>::write(out, v.*(d.member));
          }
        }(),
        ...);
  }
  (std::make_index_sequence<field_count<T>()>());
}

// obj[key] overwrites, so if a flattened key equals an own key, whichever is written later in
// declaration order wins.
template <class T>
void value_members(nlohmann::json& obj, const T& v) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          constexpr auto d = std::get<I>(Record<T>::fields);
          if constexpr (kIsFlat<std::remove_cvref_t<decltype(d)>>) {
            value_members(obj, v.*(d.member));
          } else {
            obj[std::string(d.key)] =
                Codec<typename std::remove_cvref_t<decltype(d)>::Member>::value(v.*(d.member));
          }
        }(),
        ...);
  }
  (std::make_index_sequence<field_count<T>()>());
}

bool finish_text(JsonReader& r);  // only white space may follow the value
BodyRefusal body_refusal(const JsonReader& r);

}  // namespace detail

template <IsRecord T>
struct Codec<T> {
  static bool read(JsonReader& r, T& out) { return detail::read_record(r, out); }
  static void write(std::string& out, const T& v) {
    out += '{';
    bool first = true;
    detail::write_members(out, v, first);
    out += '}';
  }
  static nlohmann::json value(const T& v) {
    nlohmann::json obj = nlohmann::json::object();
    detail::value_members(obj, v);
    return obj;
  }
};

// The text must hold exactly one value followed only by white space; otherwise the reader's error
// is returned.
template <class T>
JsonResult<T> read_text(std::string_view text) {
  JsonReader r(text);
  T out{};
  if (!Codec<T>::read(r, out) || !detail::finish_text(r)) return r.error();
  return out;
}

// The value is dumped and re-read with from_value set, which changes the over-long array message.
// No finish_text check is made, since the dump holds a single value.
template <class T>
JsonResult<T> read_value(const nlohmann::json& value) {
  std::string text = dump_json(value);
  JsonReader r(text);
  r.from_value = true;
  T out{};
  if (!Codec<T>::read(r, out)) return r.error();
  return out;
}

template <class T>
std::string write_text(const T& record) {
  std::string out;
  Codec<T>::write(out, record);
  return out;
}

template <class T>
nlohmann::json to_value(const T& record) {
  return Codec<T>::value(record);
}

// Checks run in order: content type (415), then size (413) before any parsing. With limit 1024, a
// 2000-byte JSON body is refused without being read. Only then are parse failures mapped by
// body_refusal.
template <class T>
BodyResult<T> read_body(std::string_view content_type, std::string_view body, std::size_t limit) {
  if (!is_json_content_type(content_type)) {
    return BodyRefusal{415, "Expected request with `Content-Type: application/json`"};
  }
  if (body.size() > limit) {
    return BodyRefusal{413, "Failed to buffer the request body: length limit exceeded"};
  }
  JsonReader r(body);
  T out{};
  if (!Codec<T>::read(r, out) || !detail::finish_text(r)) return detail::body_refusal(r);
  return out;
}

}  // namespace tavro

// Instantiates the readers and writers of one record type; used once per type, in the .cpp of
// its family.
#define TAVRO_RECORD_CODEC(T)                                                             \
  template ::tavro::JsonResult<T> tavro::read_text<T>(std::string_view);                  \
  template ::tavro::JsonResult<T> tavro::read_value<T>(const nlohmann::json&);            \
  template std::string tavro::write_text<T>(const T&);                                    \
  template nlohmann::json tavro::to_value<T>(const T&);                                   \
  template ::tavro::BodyResult<T> tavro::read_body<T>(std::string_view, std::string_view, \
                                                      std::size_t);
