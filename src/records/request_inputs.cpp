/*
 * Gives Decision its field table and instantiates its readers and writers. Only "approve" is
 * required; the three strings may be absent or null.
 */
#include "records/request_inputs.hpp"

#include "records/body_reader.hpp"
#include "records/record_codec.hpp"

namespace tavro {

template <>
struct Record<Decision> {
  using T = Decision;
  static constexpr std::string_view name = "Decision";
  static constexpr auto fields = std::tuple{
      req("approve", &T::approve),
      opt("note", &T::note),
      opt("idempotency_key", &T::idempotency_key),
      opt("host_id", &T::host_id),
  };
};

}  // namespace tavro

TAVRO_RECORD_CODEC(tavro::Decision)
