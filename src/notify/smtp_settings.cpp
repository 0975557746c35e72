/*
 * Reads the SMTP settings item through one template shared by the pool and transaction entry
 * points; only a not-found read yields default_smtp(), and every other read or decode failure is
 * returned.
 */
#include "notify/smtp_settings.hpp"

#include "records/json.hpp"
#include "store/items.hpp"
#include "store/store_errors.hpp"

namespace tavro {
namespace {

template <class Source>
Result<Smtp> read_smtp(Source& source) {
  auto text = get_item_text<Smtp>(source, "smtp");
  if (!text) {
    if (is_not_found(text.error())) return default_smtp();
    return text.error();
  }
  return decode_item<Smtp>(kKindOf<Smtp>, "smtp", *text);
}

}  // namespace

Result<Smtp> get_smtp_settings(Pool& pool) { return read_smtp(pool); }

Result<Smtp> get_smtp_settings_tx(WriteTx& tx) { return read_smtp(tx); }

}  // namespace tavro
