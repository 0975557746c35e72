/*
 * Describes the body of POST /api/webhooks/staged to the record codec: a single member, secret,
 * marked req.
 */
#include "records/webhook_inputs.hpp"

#include "records/body_reader.hpp"
#include "records/record_codec.hpp"

namespace tavro {

template <>
struct Record<StageInput> {
  using T = StageInput;
  static constexpr std::string_view name = "StageInput";
  static constexpr auto fields = std::tuple{req("secret", &T::secret)};
};

}  // namespace tavro

TAVRO_RECORD_CODEC(tavro::StageInput)
