/*
 * Describes the two backup request bodies to the shared codec. Every member of both bodies is a
 * req entry, so a body lacking one fails to fit its type.
 */
#include "records/backup_inputs.hpp"

#include "records/record_codec.hpp"

namespace tavro {

template <>
struct Record<DownloadInput> {
  using T = DownloadInput;
  static constexpr std::string_view name = "DownloadInput";
  static constexpr auto fields = std::tuple{req("password", &T::password)};
};

template <>
struct Record<RestoreInput> {
  using T = RestoreInput;
  static constexpr std::string_view name = "RestoreInput";
  static constexpr auto fields = std::tuple{req("password", &T::password), req("data", &T::data)};
};

}  // namespace tavro

TAVRO_RECORD_CODEC(tavro::DownloadInput)
TAVRO_RECORD_CODEC(tavro::RestoreInput)
