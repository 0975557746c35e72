#include "records/org.hpp"

#include "records/record_codec.hpp"

namespace tavro {

template <>
struct Record<Holiday> {
  using T = Holiday;
  static constexpr std::string_view name = "Holiday";
  static constexpr auto fields = std::tuple{req("date", &T::date), req("name", &T::name)};
};

template <>
struct Record<Org> {
  using T = Org;
  static constexpr std::string_view name = "Org";
  static constexpr auto fields = std::tuple{
      req("name", &T::name),
      req("timezone", &T::timezone),
      req("work_start", &T::work_start),
      req("work_end", &T::work_end),
      req("work_days", &T::work_days),
      dflt("holidays", &T::holidays),
      dflt("enforce_hours", &T::enforce_hours),
  };
};

template <>
struct Record<Policy> {
  using T = Policy;
  static constexpr std::string_view name = "Policy";
  static constexpr auto fields = std::tuple{
      req("before_minutes", &T::before_minutes),
      req("after_minutes", &T::after_minutes),
      req("horizon_days", &T::horizon_days),
  };
};

Org default_org() { return Org{"Kantor", "WIB", "07:00", "18:00", {1, 2, 3, 4, 5}, {}, false}; }

JsonResult<Org> decode_org(std::string_view text) { return read_text<Org>(text); }
nlohmann::json org_to_value(const Org& org) { return to_value(org); }
JsonResult<Policy> decode_policy(std::string_view text) { return read_text<Policy>(text); }
nlohmann::json policy_to_value(const Policy& policy) { return to_value(policy); }
JsonResult<std::vector<Holiday>> decode_holidays(std::string_view text) {
  return read_text<std::vector<Holiday>>(text);
}
std::string write_holidays(const std::vector<Holiday>& holidays) { return write_text(holidays); }

}  // namespace tavro

TAVRO_RECORD_CODEC(tavro::Holiday)
TAVRO_RECORD_CODEC(tavro::Org)
TAVRO_RECORD_CODEC(tavro::Policy)
template tavro::JsonResult<std::vector<tavro::Holiday>>
    tavro::read_text<std::vector<tavro::Holiday>>(std::string_view);
template std::string tavro::write_text<std::vector<tavro::Holiday>>(
    const std::vector<tavro::Holiday>&);
