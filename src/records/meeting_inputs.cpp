/*
 * Field tables for three request bodies: a move, an info patch and a series preview. The generic
 * record codec reads each of them. SeriesPreviewInput nests a Recurrence, whose table comes from
 * meeting_fields.hpp.
 */
#include "records/meeting_inputs.hpp"

#include "records/body_reader.hpp"
#include "records/meeting_fields.hpp"
#include "records/record_codec.hpp"

namespace tavro {

template <>
struct Record<MoveInput> {
  using T = MoveInput;
  static constexpr std::string_view name = "MoveInput";
  static constexpr auto fields = std::tuple{
      req("host_id", &T::host_id),
      req("idempotency_key", &T::idempotency_key),
  };
};

template <>
struct Record<MeetingInfo> {
  using T = MeetingInfo;
  static constexpr std::string_view name = "MeetingInfo";
  // reviewed is the only dflt entry here; every other member is req.
  static constexpr auto fields = std::tuple{
      req("division", &T::division),         req("requester", &T::requester),
      req("contact", &T::contact),           req("pic", &T::pic),
      req("participants", &T::participants), dflt("reviewed", &T::reviewed),
  };
};

template <>
struct Record<SeriesPreviewInput> {
  using T = SeriesPreviewInput;
  static constexpr std::string_view name = "SeriesPreviewInput";
  static constexpr auto fields = std::tuple{
      req("start_at", &T::start_at),
      req("end_at", &T::end_at),
      req("participants", &T::participants),
      req("recurrence", &T::recurrence),
  };
};

}  // namespace tavro

TAVRO_RECORD_CODEC(tavro::MoveInput)
TAVRO_RECORD_CODEC(tavro::MeetingInfo)
TAVRO_RECORD_CODEC(tavro::SeriesPreviewInput)
