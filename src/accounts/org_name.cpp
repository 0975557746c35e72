/*
 * Reads the stored organisation and single sign-on items and edits the organisation item inside a
 * write transaction. A missing item stands for the default, while both readers report any other
 * storage or decode failure.
 */
#include "accounts/org_name.hpp"

#include "records/json.hpp"
#include "records/org.hpp"
#include "records/settings.hpp"
#include "store/items.hpp"
#include "store/store_errors.hpp"

namespace tavro {

Result<std::string> organisation_name(Pool& pool) {
  auto text = get_item_text<Org>(pool, "org");
  if (!text) {
    // Only a not-found read falls back to the default name; any other storage error is returned
    // unchanged.
    if (is_not_found(text.error())) return default_org().name;
    return text.error();
  }
  auto org = decode_org(*text);
  if (!org) return data_error(org.error().text());
  return org->name;
}

Result<void> rename_organisation_tx(WriteTx& tx, std::string_view name) {
  // Any failure to read the stored profile starts from the default profile.
  Org org = default_org();
  if (auto text = get_item_text<Org>(tx, "org")) {
    if (auto stored = decode_org(*text)) org = std::move(*stored);
  }
  org.name = std::string(name);
  return put_item(tx, "org", org);
}

Result<SsoOffer> sso_offer(Pool& pool) {
  auto text = get_item_text<SsoSettings>(pool, "sso");
  if (!text) {
    if (is_not_found(text.error())) return SsoOffer{};
    return text.error();
  }
  auto sso = decode_sso_settings(*text);
  if (!sso) return data_error(sso.error().text());
  // A provider is offered only when enabled with a non-empty client id; a missing sso item offers
  // neither.
  return SsoOffer{sso->google.enabled && !sso->google.client_id.empty(),
                  sso->microsoft.enabled && !sso->microsoft.client_id.empty()};
}

}  // namespace tavro
