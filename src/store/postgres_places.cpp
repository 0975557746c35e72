/*
 * Works on libpq's comma-separated host, hostaddr and port lists. pair_targets splits them into
 * entries paired position by position, and targets_without removes the entries that led a connect
 * to a given place, replacing a host name with its remaining addresses. joined_field turns the
 * entries back into one keyword's list, so the lists can be rebuilt without that place.
 */
#include "store/postgres_places.hpp"

#include <algorithm>

#include "platform/host_addresses.hpp"

namespace tavro {

namespace {

// libpq's lists are split at every comma; no entry can hold one.
std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    const auto comma = list.find(',', from);
    // An empty list yields one empty entry and "a,,b" yields three, so empty entries keep their
    // positions for pairing.
    out.push_back(list.substr(from, comma - from));
    if (comma == std::string::npos) return out;
    from = comma + 1;
  }
}

}  // namespace

std::vector<PostgresTarget> pair_targets(const std::string& hosts, const std::string& hostaddrs,
                                         const std::string& ports) {
  // Example: with hostaddrs "" and hosts "a,b", count is 2, and ports "5432" is copied to both
  // entries.
  const std::size_t count = !hostaddrs.empty() ? split(hostaddrs).size()
                            : !hosts.empty()   ? split(hosts).size()
                                               : 1;
  const auto each = [count](const std::string& list) {
    auto items = list.empty() ? std::vector<std::string>(count) : split(list);
    if (items.size() == 1) items.resize(count, items.front());
    return items;
  };
  const auto host = each(hosts);
  const auto hostaddr = each(hostaddrs);
  const auto port = each(ports);
  std::vector<PostgresTarget> out;
  // Lists of any other length, such as three ports for two hosts, give no entries at all.
  if (host.size() != count || hostaddr.size() != count || port.size() != count) return out;
  for (std::size_t i = 0; i < count; ++i) out.push_back({host[i], hostaddr[i], port[i]});
  return out;
}

std::vector<PostgresTarget> targets_without(const std::vector<PostgresTarget>& targets,
                                            const PostgresPlace& gone,
                                            const AddressLookup& lookup) {
  const auto shown = [](const PostgresTarget& t) { return t.host.empty() ? t.hostaddr : t.host; };
  // libpq names an entry without host or address by its default, which no entry names.
  const bool named = std::any_of(targets.begin(), targets.end(), [&](const PostgresTarget& t) {
    return t.port == gone.port && shown(t) == gone.host;
  });
  std::vector<PostgresTarget> out;
  for (const PostgresTarget& t : targets) {
    const bool led_there = t.port == gone.port && shown(t) == (named ? gone.host : "");
    if (!led_there) {
      out.push_back(t);
    } else if (!t.hostaddr.empty()) {
      if (numeric_address(t.hostaddr) != gone.address) out.push_back(t);
    } else if (!gone.address.empty()) {
      // The default host takes gone.host's name so the lookup has a name to resolve; each other
      // address becomes its own entry still naming the host.
      const std::string name = t.host.empty() ? gone.host : t.host;
      for (const std::string& address : lookup(name, t.port)) {
        if (address != gone.address) out.push_back({name, address, t.port});
      }
    }
    // A socket file is one place alone.
  }
  return out;
}

std::string joined_field(const std::vector<PostgresTarget>& targets,
                         std::string PostgresTarget::*field) {
  std::string out;
  for (const PostgresTarget& t : targets) {
    // Comparing addresses rather than values puts a comma before every entry but the first, even
    // when entries are equal.
    if (&t != &targets.front()) out += ',';
    out += t.*field;
  }
  return out;
}

}  // namespace tavro
