#include "booking/staff_inputs.hpp"

#include "booking/hosts.hpp"
#include "booking/requests.hpp"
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
  static constexpr auto fields = std::tuple{
      opt("name", &T::name),
      opt("capacity", &T::capacity),
      opt("color", &T::color),
      opt("enabled", &T::enabled),
  };
};

template <>
struct Record<SettingsInput> {
  using T = SettingsInput;
  static constexpr std::string_view name = "SettingsInput";
  static constexpr auto fields = std::tuple{req("public_base_url", &T::public_base_url)};
};

}  // namespace tavro

TAVRO_RECORD_CODEC(tavro::Decision)
TAVRO_RECORD_CODEC(tavro::NewHost)
TAVRO_RECORD_CODEC(tavro::HostUpdate)
TAVRO_RECORD_CODEC(tavro::SettingsInput)
