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
  auto smtp = read_text<Smtp>(*text);
  if (!smtp) return data_error(smtp.error().text());
  return *smtp;
}

}  // namespace

Result<Smtp> get_smtp_settings(Pool& pool) { return read_smtp(pool); }

Result<Smtp> get_smtp_settings_tx(WriteTx& tx) { return read_smtp(tx); }

}  // namespace tavro
