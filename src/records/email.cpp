/*
 * Describes the outbox e-mail to the shared codec. ics, ics_method, secret and expires_at are dflt
 * entries, while the recipients, text, status, attempts, times and error are req entries.
 */
#include "records/email.hpp"

#include "records/record_codec.hpp"

namespace tavro {

template <>
struct Record<Email> {
  using T = Email;
  static constexpr std::string_view name = "Email";
  static constexpr auto fields = std::tuple{
      req("id", &T::id),
      req("to", &T::to),
      req("subject", &T::subject),
      req("body", &T::body),
      // Defaulted (not merely optional): an array of 4 values still reads.
      dflt("ics", &T::ics),
      dflt("ics_method", &T::ics_method),
      req("status", &T::status),
      req("attempts", &T::attempts),
      req("next_at", &T::next_at),
      req("error", &T::error),
      req("created_at", &T::created_at),
      dflt("secret", &T::secret),
      dflt("expires_at", &T::expires_at),
  };
};

}  // namespace tavro

TAVRO_RECORD_CODEC(tavro::Email)
