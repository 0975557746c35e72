/*
 * Describes the audit entry to the shared codec, and builds the actor texts that entries carry.
 */
#include "records/audit.hpp"

#include "records/record_codec.hpp"

namespace tavro {

template <>
struct Record<Audit> {
  using T = Audit;
  static constexpr std::string_view name = "Audit";
  static constexpr auto fields = std::tuple{
      req("id", &T::id),         req("at", &T::at),       req("action", &T::action),
      req("detail", &T::detail), req("actor", &T::actor),
  };
};

std::string user_actor(std::string_view name, std::string_view email) {
  // For example, name A and email B give "A (B)".
  return fmt::format("{} ({})", name, email);
}
std::string token_actor(std::string_view token_name) {
  // For example, a token named sync gives "Token API: sync".
  return fmt::format("Token API: {}", token_name);
}

nlohmann::json audit_to_value(const Audit& entry) { return to_value(entry); }

}  // namespace tavro

TAVRO_RECORD_CODEC(tavro::Audit)
