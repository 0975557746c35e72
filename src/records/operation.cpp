#include "records/operation.hpp"

#include "records/record_codec.hpp"

namespace tavro {

template <>
struct Record<Operation> {
  using T = Operation;
  static constexpr std::string_view name = "Operation";
  static constexpr auto fields = std::tuple{
      req("id", &T::id),
      req("action", &T::action),
      req("status", &T::status),
      req("payload", &T::payload),
      req("created_at", &T::created_at),
      req("updated_at", &T::updated_at),
      req("error", &T::error),
      req("attempts", &T::attempts),
      req("next_at", &T::next_at),
  };
};

nlohmann::json operation_to_value(const Operation& operation) { return to_value(operation); }

}  // namespace tavro

TAVRO_RECORD_CODEC(tavro::Operation)
