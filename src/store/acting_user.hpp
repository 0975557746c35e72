#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/audit.hpp"

namespace tavro {

// Who a piece of work acts for, as the audit trail names it. The session layer makes one for a
// signed-in request and hands it along with the request; everything else uses the default.
class ActingUser {
 public:
  ActingUser() = default;
  static ActingUser signed_in(std::string_view name, std::string_view email);
  // An actor text set as it is (an empty text stays empty).
  static ActingUser named(std::string text);

  // The scope's text, or "Operator internal (belum terverifikasi)" when none is set.
  std::string current_actor() const;

 private:
  std::optional<std::string> text_;
};

}  // namespace tavro
