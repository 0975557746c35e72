#include "accounts/org_name.hpp"

#include <nlohmann/json.hpp>

#include "store/items.hpp"
#include "store/store_errors.hpp"

namespace tavro {
namespace {

// The default profile, members in the profile's declaration order.
nlohmann::ordered_json fallback_org() {
  return {{"name", "Kantor"},
          {"timezone", "WIB"},
          {"work_start", "07:00"},
          {"work_end", "18:00"},
          {"work_days", {1, 2, 3, 4, 5}},
          {"holidays", nlohmann::ordered_json::array()},
          {"enforce_hours", false}};
}

bool provider_offered(const nlohmann::json& sso, const char* name, bool& bad) {
  auto it = sso.find(name);
  if (it == sso.end() || !it->is_object()) {
    bad = true;
    return false;
  }
  auto enabled = it->find("enabled");
  auto client_id = it->find("client_id");
  if (enabled == it->end() || !enabled->is_boolean() || client_id == it->end() ||
      !client_id->is_string()) {
    bad = true;
    return false;
  }
  return enabled->get<bool>() && !client_id->get<std::string>().empty();
}

}  // namespace

Result<std::string> organisation_name(Pool& pool) {
  auto text = get_item_text(pool, "setting", "org");
  if (!text) {
    if (is_not_found(text.error())) return std::string("Kantor");
    return text.error();
  }
  auto org = nlohmann::json::parse(*text, nullptr, false);
  if (org.is_discarded() || !org.is_object() || !org.contains("name") || !org["name"].is_string()) {
    return data_error("organisation profile is not readable");
  }
  return org["name"].get<std::string>();
}

Result<void> rename_organisation_tx(WriteTx& tx, std::string_view name) {
  nlohmann::ordered_json org = fallback_org();
  // A stored profile keeps every member as it was, in its order; anything unreadable starts
  // from the default profile.
  if (auto text = get_item_text(tx, "setting", "org")) {
    auto stored = nlohmann::ordered_json::parse(*text, nullptr, false);
    if (!stored.is_discarded() && stored.is_object()) org = std::move(stored);
  }
  org["name"] = std::string(name);
  return put_item_text(tx, "setting", "org", org.dump());
}

Result<SsoOffer> sso_offer(Pool& pool) {
  auto text = get_item_text(pool, "setting", "sso");
  if (!text) {
    if (is_not_found(text.error())) return SsoOffer{};
    return text.error();
  }
  auto sso = nlohmann::json::parse(*text, nullptr, false);
  if (sso.is_discarded() || !sso.is_object()) {
    return data_error("single sign-on settings are not readable");
  }
  bool bad = false;
  SsoOffer offer{provider_offered(sso, "google", bad), provider_offered(sso, "microsoft", bad)};
  if (bad) return data_error("single sign-on settings are not readable");
  return offer;
}

}  // namespace tavro
