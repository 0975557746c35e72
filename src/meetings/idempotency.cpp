/*
 * Guards booking submissions against repeats by storing each idempotency key with a canonical JSON
 * fingerprint of the request and the id of the operation it started. A caller builds the
 * fingerprint with booking_fingerprint and may send the lookup ahead. It then calls
 * lookup_idempotency inside its write transaction, and records a new key with insert_idempotency
 * in that same transaction. idempotency_host reads a key's stored fingerprint outside any
 * transaction to recover the host it was made for.
 */
#include "meetings/idempotency.hpp"

#include "meetings/operations.hpp"
#include "records/json.hpp"
#include "store/items.hpp"
#include "store/store_errors.hpp"

namespace tavro {

namespace {

// Shared by read_idempotency_ahead and lookup_idempotency, so the read sent ahead and the read
// later run are the same statement with the same single parameter.
constexpr std::string_view kLookupSql =
    "SELECT fingerprint,operation_id FROM idempotency WHERE key=$1";

// An absent value becomes JSON null, so an absent field and an empty string give different
// fingerprints.
nlohmann::json text_or_null(std::optional<std::string_view> text) {
  return text ? nlohmann::json(std::string(*text)) : nlohmann::json(nullptr);
}

}  // namespace

// Length is counted in bytes: a 7-byte key fails, 8 and 100 pass, 101 fails.
bool is_valid_idempotency_key(std::string_view key) { return key.size() >= 8 && key.size() <= 100; }

std::string booking_fingerprint(const MeetingInput& input, std::optional<std::string_view> existing,
                                const std::optional<Recurrence>& recurrence,
                                std::optional<std::string_view> replaces,
                                std::optional<std::string_view> request,
                                std::optional<std::int64_t> revision) {
  // nlohmann::json objects keep their members sorted by key, which gives the fixed member order
  // whatever order they are assigned in.
  nlohmann::json fp = nlohmann::json::object();
  fp["data"] = to_value(input);
  fp["existing"] = text_or_null(existing);
  fp["recurrence"] = recurrence ? to_value(*recurrence) : nlohmann::json(nullptr);
  fp["replaces"] = text_or_null(replaces);
  fp["request"] = text_or_null(request);
  fp["revision"] = revision ? nlohmann::json(*revision) : nlohmann::json(nullptr);
  return dump_json(fp);
}

void read_idempotency_ahead(WriteTx& tx, std::string_view key) { tx.read_ahead(kLookupSql, {key}); }

Result<std::optional<BookingAnswer>> lookup_idempotency(WriteTx& tx, std::string_view key,
                                                        std::string_view fingerprint) {
  auto rows = tx.run(kLookupSql, {key});
  if (!rows) return storage_error(rows.error());
  // An unused key answers an empty optional, not an error; only the first row is read when there
  // are rows.
  if (rows->rows.empty()) return std::optional<BookingAnswer>{};
  const auto& row = rows->rows.front();
  auto stored = row.text(0);
  if (!stored) return storage_error(stored.error());
  auto operation_id = row.text(1);
  if (!operation_id) return storage_error(operation_id.error());
  // The fingerprint is compared before the operation is read, so a reused key with other data
  // answers 409 without touching the operation.
  if (*stored != fingerprint) {
    return conflict_error("Kunci pemesanan sudah digunakan untuk data berbeda");
  }
  auto op = get_operation_tx(tx, *operation_id);
  if (!op) return op.error();
  const OperationPayload& payload = op->payload;
  BookingAnswer answer{payload.meeting_id, payload.meeting_ids, op->id,
                       payload.series_id ? *payload.series_id : std::nullopt};
  return std::optional<BookingAnswer>{std::move(answer)};
}

Result<std::optional<std::string>> idempotency_host(Pool& pool, std::string_view key) {
  auto rows = pool.run("SELECT fingerprint FROM idempotency WHERE key=$1", {key});
  if (!rows) return storage_error(rows.error());
  if (rows->rows.empty()) return std::optional<std::string>{};
  auto stored = rows->rows.front().text(0);
  if (!stored) return storage_error(stored.error());
  // The stored fingerprint is parsed back as JSON; one that parses but lacks an object data member
  // or a string host_id gives nothing rather than an error.
  auto fingerprint = decode_item<nlohmann::json>("idempotency", key, *stored);
  if (!fingerprint) return fingerprint.error();
  const auto data = fingerprint->find("data");
  if (!fingerprint->is_object() || data == fingerprint->end() || !data->is_object()) {
    return std::optional<std::string>{};
  }
  const auto host = data->find("host_id");
  if (host == data->end() || !host->is_string()) return std::optional<std::string>{};
  return std::optional<std::string>{host->get<std::string>()};
}

Result<void> insert_idempotency(WriteTx& tx, std::string_view key, std::string_view fingerprint,
                                std::string_view operation_id) {
  auto r = tx.run_later("INSERT INTO idempotency(key,fingerprint,operation_id) VALUES($1,$2,$3)",
                        {key, fingerprint, operation_id});
  if (!r) return storage_error(r.error());
  return ok();
}

}  // namespace tavro
