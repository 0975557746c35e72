/*
 * Gives the update check result to the record codec, with eight members marked req and
 * binary_sha256 marked dflt. update_status_to_value turns a Status into a JSON value through
 * to_value over the same table.
 */
#include "records/update.hpp"

#include "records/record_codec.hpp"

namespace tavro {

template <>
struct Record<Status> {
  using T = Status;
  static constexpr std::string_view name = "Status";
  static constexpr auto fields = std::tuple{
      req("checked_at", &T::checked_at),
      req("latest", &T::latest),
      req("newer", &T::newer),
      req("notes", &T::notes),
      req("release_url", &T::release_url),
      req("download_url", &T::download_url),
      req("sha256", &T::sha256),
      dflt("binary_sha256", &T::binary_sha256),
      req("error", &T::error),
  };
};

nlohmann::json update_status_to_value(const Status& status) { return to_value(status); }

}  // namespace tavro

TAVRO_RECORD_CODEC(tavro::Status)
