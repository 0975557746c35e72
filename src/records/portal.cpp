/*
 * Field tables for the two outside request bodies, from the staff portal and from other
 * applications, and for the meeting list's URL query. The query is read by read_query from
 * form-encoded text instead of from JSON, which is why it yields a BodyResult.
 */
#include "records/portal.hpp"

#include "records/meeting_fields.hpp"
#include "records/query_reader.hpp"

namespace tavro {

template <>
struct Record<PortalRequest> {
  using T = PortalRequest;
  static constexpr std::string_view name = "PortalRequest";
  // The opt entries are exactly the std::optional members, leaving the portal to fill in the
  // booking options a request leaves out.
  static constexpr auto fields = std::tuple{
      req("topic", &T::topic),
      req("division", &T::division),
      dflt("contact", &T::contact),
      req("pic", &T::pic),
      dflt("agenda", &T::agenda),
      req("start_at", &T::start_at),
      req("end_at", &T::end_at),
      req("participants", &T::participants),
      opt("start_method", &T::start_method),
      opt("waiting_room", &T::waiting_room),
      opt("recording", &T::recording),
      opt("recurrence", &T::recurrence),
  };
};

template <>
struct Record<NewRequest> {
  using T = NewRequest;
  static constexpr std::string_view name = "NewRequest";
  // NewRequest has the same required core as PortalRequest plus requester, and lists its dflt and
  // opt entries after it.
  static constexpr auto fields = std::tuple{
      req("topic", &T::topic),
      req("division", &T::division),
      req("requester", &T::requester),
      req("pic", &T::pic),
      req("start_at", &T::start_at),
      req("end_at", &T::end_at),
      req("participants", &T::participants),
      dflt("contact", &T::contact),
      dflt("agenda", &T::agenda),
      dflt("alternative_host", &T::alternative_host),
      opt("start_method", &T::start_method),
      opt("waiting_room", &T::waiting_room),
  };
};

template <>
struct Record<MeetingListQuery> {
  using T = MeetingListQuery;
  static constexpr std::string_view name = "MeetingListQuery";
  // Each query member is optional, and from and to are read as 64-bit integers from text.
  static constexpr auto fields = std::tuple{
      opt("from", &T::from),
      opt("to", &T::to),
      opt("host_id", &T::host_id),
      opt("status", &T::status),
  };
};

BodyResult<MeetingListQuery> decode_meeting_list_query(std::string_view query) {
  return read_query<MeetingListQuery>(query);
}

}  // namespace tavro

TAVRO_RECORD_CODEC(tavro::PortalRequest)
TAVRO_RECORD_CODEC(tavro::NewRequest)
TAVRO_RECORD_CODEC(tavro::MeetingListQuery)
