/*
 * Describes the calendar link, its event mapping and the link patch body to the shared codec.
 */
#include "records/calendar.hpp"

#include "records/record_codec.hpp"

namespace tavro {

template <>
struct Record<Link> {
  using T = Link;
  static constexpr std::string_view name = "Link";
  // host_ids, last_sync and error are dflt entries over the struct defaults: an empty list, zero
  // and empty text. The other members, refresh_token included, are req entries.
  static constexpr auto fields = std::tuple{
      req("id", &T::id),
      req("user_id", &T::user_id),
      req("provider", &T::provider),
      req("email", &T::email),
      req("refresh_token", &T::refresh_token),
      req("scope", &T::scope),
      dflt("host_ids", &T::host_ids),
      req("created_at", &T::created_at),
      dflt("last_sync", &T::last_sync),
      dflt("error", &T::error),
  };
};

template <>
struct Record<Mapping> {
  using T = Mapping;
  static constexpr std::string_view name = "Mapping";
  // All four mapping members are req entries. The hash is stored as text beside the event id.
  static constexpr auto fields = std::tuple{
      req("link_id", &T::link_id),
      req("meeting_id", &T::meeting_id),
      req("event_id", &T::event_id),
      req("hash", &T::hash),
  };
};

template <>
struct Record<LinkPatch> {
  using T = LinkPatch;
  static constexpr std::string_view name = "LinkPatch";
  // A patch must carry scope. host_ids is a dflt entry, the empty list by default.
  static constexpr auto fields = std::tuple{
      req("scope", &T::scope),
      dflt("host_ids", &T::host_ids),
  };
};

}  // namespace tavro

TAVRO_RECORD_CODEC(tavro::Link)
TAVRO_RECORD_CODEC(tavro::Mapping)
TAVRO_RECORD_CODEC(tavro::LinkPatch)
