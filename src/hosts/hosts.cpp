/*
 * Adds, changes and releases host records, writing an audit entry alongside each change.
 * create_host works only in practice mode and stores a demo host whose colour depends on how many
 * hosts exist. update_host applies the optional fields of an update in one transaction and audits
 * only the fields whose value changed. release_host refuses while open meetings remain and then
 * removes the host's records through remove_host_records. Each operation commits only after all
 * its writes succeeded.
 */
#include "hosts/hosts.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/hex.hpp"
#include "core/unicode.hpp"
#include "core/uuid.hpp"
#include "hosts/host_records.hpp"
#include "records/meeting.hpp"
#include "store/audit.hpp"
#include "store/items.hpp"

namespace tavro {

namespace {

// Exactly seven bytes: '#' followed by six characters that is_hex_digit accepts.
bool is_hex_colour(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return false;
  for (char c : text.substr(1)) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

// Only fields present in the update are checked. The name limit counts Unicode scalar values, so
// 80 multi-byte characters pass.
Result<void> check_update(const HostUpdate& u) {
  if (u.name && (is_blank(*u.name) || char_count(*u.name) > 80)) {
    return bad_input_error("Nama akun wajib diisi (maks. 80 karakter)");
  }
  if (u.capacity && (*u.capacity < 1 || *u.capacity > 100'000)) {
    return bad_input_error("Kapasitas peserta 1–100.000");
  }
  if (u.color && !is_hex_colour(*u.color)) {
    return bad_input_error("Warna harus berformat #RRGGBB");
  }
  return ok();
}

}  // namespace

Result<Host> create_host(AppState& state, const NewHost& input, std::string_view actor) {
  // Refused outside practice mode, before the input is looked at.
  if (!state.practice()) {
    return bad_input_error(
        "Akun live ditambahkan melalui konfigurasi server, lalu restart dan sinkronkan");
  }
  // The name length here is a byte count from size(), and the email only has to contain an '@'.
  const bool valid = !is_blank(input.name) && input.name.size() <= 80 &&
                     input.email.find('@') != std::string::npos && input.capacity >= 1 &&
                     input.capacity <= 10'000;
  if (!valid) return bad_input_error("Nama, email, atau kapasitas tidak valid");
  Pool& pool = *state.pool;
  Host host;
  host.id = new_uuid();
  // Its only use is the host count that picks the colour. With 5 stored hosts and a palette of 8,
  // the index is 5 % 8 = 5, and at 8 stored hosts it wraps to 0.
  auto stored = list_items<Host>(pool);
  if (!stored) return stored.error();
  // Demo hosts get placeholder connection and Zoom user ids and start enabled and healthy, last
  // synced now.
  host.connection_id = "demo";
  host.name = input.name;
  host.email = input.email;
  host.zoom_user_id = "demo";
  host.capacity = input.capacity;
  host.color = std::string(host_color_palette[stored->size() % host_color_palette.size()]);
  host.enabled = true;
  host.health = HostHealth::healthy;
  host.last_sync = pool.clock().now_unix();
  host.unresolved_schedule = false;
  // The host and its audit entry are committed together.
  auto tx = begin_write(pool);
  if (!tx) return tx.error();
  if (auto r = put_item(*tx, host.id, host); !r) return r.error();
  if (auto r = insert_audit_entry(*tx, "Akun demo ditambahkan", host.name, actor); !r) {
    return r.error();
  }
  if (auto r = tx->commit(); !r) return r.error();
  return host;
}

Result<Host> update_host(Pool& pool, std::string_view id, const HostUpdate& update,
                         std::string_view actor) {
  // Rules are checked before any transaction is opened.
  if (auto rules = check_update(update); !rules) return rules.error();
  auto tx = begin_write(pool);
  if (!tx) return tx.error();
  // Read inside the transaction, so the update applies to the stored host as it stands.
  auto host = get_item<Host>(*tx, id);
  if (!host) return host.error();
  std::vector<std::string_view> labels;
  // A field sent with its current value is still written but adds no audit label.
  if (update.enabled) {
    if (*update.enabled != host->enabled) {
      labels.push_back(*update.enabled ? "menerima pemesanan" : "berhenti menerima pemesanan");
    }
    host->enabled = *update.enabled;
  }
  if (update.name) {
    // Stored trimmed and compared trimmed, so "  Room A " against a stored "Room A" adds no label.
    std::string name(trim_white_space(*update.name));
    if (name != host->name) labels.push_back("nama diubah");
    host->name = std::move(name);
  }
  if (update.capacity) {
    if (*update.capacity != host->capacity) labels.push_back("kapasitas diubah");
    host->capacity = *update.capacity;
  }
  // Colour changes are stored lower-cased and never audited.
  if (update.color) host->color = lower_hex(*update.color);
  // Written even when no field changed.
  if (auto r = put_item(*tx, id, *host); !r) return r.error();
  if (!labels.empty()) {
    // As in "Room A: nama diubah, kapasitas diubah".
    const std::string detail = fmt::format("{}: {}", host->name, fmt::join(labels, ", "));
    if (auto r = insert_audit_entry(*tx, "Akun Zoom diperbarui", detail, actor); !r) {
      return r.error();
    }
  }
  if (auto r = tx->commit(); !r) return r.error();
  return std::move(*host);
}

Result<void> release_host(Pool& pool, std::string_view id, std::string_view actor) {
  // Read before the transaction, for the not-found error and for the name used in messages.
  auto host = get_item<Host>(pool, id);
  if (!host) return host.error();
  auto tx = begin_write(pool);
  if (!tx) return tx.error();
  // Counted under the scheduler lock, so no booking can land between the count and the removal.
  auto meetings = list_items<Meeting>(*tx);
  if (!meetings) return meetings.error();
  // A one-element list, so the helpers that take many hosts can serve a single one.
  const std::vector<std::string> ids{std::string(id)};
  const auto open = count_host_open_meetings(*meetings, ids, pool.clock().now_unix());
  // With open = 2 the conflict names 2 meetings, and nothing is removed.
  if (open > 0) {
    return conflict_error(
        fmt::format("Masih ada {} meeting mendatang atau sedang diproses pada "
                    "{}. Batalkan atau pindahkan dulu",
                    open, host->name));
  }
  if (auto r = remove_host_records(*tx, ids); !r) return r.error();
  if (auto r = insert_audit_entry(*tx, "Host Zoom dilepas", host->name, actor); !r) {
    return r.error();
  }
  return tx->commit();
}

}  // namespace tavro
