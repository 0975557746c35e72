/*
 * Registers the eight mail setting members with the record codec, each marked req as the header
 * promises. decode_smtp reads a whole text into an Smtp through read_text.
 */
#include "records/smtp.hpp"

#include "records/record_codec.hpp"

namespace tavro {

template <>
struct Record<Smtp> {
  using T = Smtp;
  static constexpr std::string_view name = "Smtp";
  static constexpr auto fields = std::tuple{
      req("enabled", &T::enabled),
      req("host", &T::host),
      req("port", &T::port),
      req("security", &T::security),
      req("username", &T::username),
      req("password", &T::password),
      req("from_email", &T::from_email),
      req("from_name", &T::from_name),
  };
};

JsonResult<Smtp> decode_smtp(std::string_view text) { return read_text<Smtp>(text); }

}  // namespace tavro

TAVRO_RECORD_CODEC(tavro::Smtp)
