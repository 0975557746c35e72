/*
 * Describes the two host request bodies to the record codec: every NewHost member is listed with
 * req, and every HostUpdate member is listed with opt, matching its std::optional members.
 */
#include "records/host_inputs.hpp"

#include "records/body_reader.hpp"
#include "records/record_codec.hpp"

namespace tavro {

template <>
struct Record<NewHost> {
  using T = NewHost;
  static constexpr std::string_view name = "NewHost";
  static constexpr auto fields = std::tuple{
      req("name", &T::name),
      req("email", &T::email),
      req("capacity", &T::capacity),
  };
};

template <>
struct Record<HostUpdate> {
  using T = HostUpdate;
  static constexpr std::string_view name = "HostUpdate";
  // color and enabled appear only here; NewHost carries neither.
  static constexpr auto fields = std::tuple{
      opt("name", &T::name),
      opt("capacity", &T::capacity),
      opt("color", &T::color),
      opt("enabled", &T::enabled),
  };
};

}  // namespace tavro

TAVRO_RECORD_CODEC(tavro::NewHost)
TAVRO_RECORD_CODEC(tavro::HostUpdate)
