/*
 * Describes Host to the record codec as an ordered table of JSON keys and member pointers, and
 * provides value-form writers for one host and for a list of hosts.
 */
#include "records/host.hpp"

#include "records/record_codec.hpp"

namespace tavro {

template <>
struct Record<Host> {
  using T = Host;
  static constexpr std::string_view name = "Host";
  // unresolved_schedule is the only member listed with dflt; every other member is listed with
  // req.
  static constexpr auto fields = std::tuple{
      req("id", &T::id),
      req("connection_id", &T::connection_id),
      req("name", &T::name),
      req("email", &T::email),
      req("zoom_user_id", &T::zoom_user_id),
      req("capacity", &T::capacity),
      req("color", &T::color),
      req("enabled", &T::enabled),
      req("health", &T::health),
      req("last_sync", &T::last_sync),
      dflt("unresolved_schedule", &T::unresolved_schedule),
  };
};

nlohmann::json host_to_value(const Host& host) { return to_value(host); }
nlohmann::json host_list_to_value(const std::vector<Host>& hosts) {
  // Starting from an explicit array makes an empty vector give [] rather than null.
  nlohmann::json list = nlohmann::json::array();
  for (const auto& h : hosts) list.push_back(to_value(h));
  return list;
}

}  // namespace tavro

TAVRO_RECORD_CODEC(tavro::Host)
