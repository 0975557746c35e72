/*
 * Builds the audit trail's actor texts, falling back to the internal actor when none is set.
 */
#include "store/acting_user.hpp"

namespace tavro {

ActingUser ActingUser::signed_in(std::string_view name, std::string_view email) {
  return named(user_actor(name, email));
}

ActingUser ActingUser::named(std::string text) {
  ActingUser u;
  u.text_ = std::move(text);
  return u;
}

std::string ActingUser::current_actor() const {
  // A text set through named stays as it is, even when empty.
  return text_ ? *text_ : std::string(kInternalActor);
}

}  // namespace tavro
