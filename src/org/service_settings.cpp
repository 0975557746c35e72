/*
 * Reads the update-check status, and reads and stores the public base URL. public_base_url prefers
 * a stored non-empty JSON string, else PUBLIC_BASE_URL, and strips trailing slashes either way.
 * update_public_base_url trims, strips and checks the submission, then stores it with an audit
 * entry in one transaction. It then reads back through public_base_url, so clearing the setting
 * answers the environment value.
 */
#include "org/service_settings.hpp"

#include <cstdlib>

#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "store/audit.hpp"
#include "store/items.hpp"

namespace tavro {

namespace {

constexpr std::string_view kBaseUrlRefusal =
    "Alamat publik harus berupa URL lengkap, misalnya https://meeting.kantor-anda.co.id";

std::string_view without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

std::string env_base_url() {
  const char* raw = std::getenv("PUBLIC_BASE_URL");
  // An unset or ill-formed UTF-8 variable counts as no value.
  if (raw == nullptr || !is_well_formed_utf8(raw)) return {};
  return raw;
}

bool is_acceptable_base(std::string_view value) {
  std::string_view rest;
  if (value.starts_with("https://")) {
    rest = value.substr(8);
  } else if (value.starts_with("http://")) {
    rest = value.substr(7);
  } else {
    return false;
  }
  if (value.size() > 200) return false;
  if (contains_white_space(value) || value.find_first_of("?#") != std::string_view::npos) {
    return false;
  }
  // The piece between the scheme's "://" and any further "://" names the host.
  return !rest.empty() && !rest.starts_with("://");
}

}  // namespace

Result<Status> get_update_status(Pool& pool, std::string_view setting_id) {
  auto body = get_item_text<Status>(pool, setting_id);
  if (!body) {
    // A not-found item yields an empty Status; other read errors and decode failures are returned.
    if (is_not_found(body.error())) return Status{};
    return body.error();
  }
  return decode_item<Status>(kKindOf<Status>, setting_id, *body);
}

std::string public_base_url(Pool& pool) {
  std::string value;
  // A failed read, a failed decode or a non-string value is ignored and leaves the environment
  // fallback.
  if (auto body = get_item_text(pool, kSettingKind, "public_base_url")) {
    auto json = decode_json_body(*body);
    if (json && json->is_string()) value = json->get<std::string>();
  }
  if (value.empty()) value = env_base_url();
  return std::string(without_trailing_slashes(value));
}

Result<std::string> update_public_base_url(Pool& pool, std::string_view submitted,
                                           std::string_view actor) {
  const std::string value(without_trailing_slashes(trim_white_space(submitted)));
  // An empty value skips the check and is stored as is, clearing the setting.
  if (!value.empty() && !is_acceptable_base(value)) {
    return bad_input_error(std::string(kBaseUrlRefusal));
  }
  auto tx = begin_write(pool);
  if (!tx) return tx.error();
  if (auto r = put_json_item(*tx, kSettingKind, "public_base_url", nlohmann::json(value)); !r) {
    return r.error();
  }
  const std::string detail = value.empty() ? std::string("Dikosongkan") : value;
  if (auto r = insert_audit_entry(*tx, "Alamat publik webhook diubah", detail, actor); !r) {
    return r.error();
  }
  if (auto r = tx->commit(); !r) return r.error();
  // Answers the effective value, which for an empty submission is PUBLIC_BASE_URL's.
  return public_base_url(pool);
}

}  // namespace tavro
