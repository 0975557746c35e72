/*
 * Describes the body of PATCH /api/settings to the record codec: a single member, public_base_url,
 * marked req and read under the name SettingsInput.
 */
#include "records/settings_inputs.hpp"

#include "records/body_reader.hpp"
#include "records/record_codec.hpp"

namespace tavro {

template <>
struct Record<SettingsInput> {
  using T = SettingsInput;
  static constexpr std::string_view name = "SettingsInput";
  static constexpr auto fields = std::tuple{req("public_base_url", &T::public_base_url)};
};

}  // namespace tavro

TAVRO_RECORD_CODEC(tavro::SettingsInput)
