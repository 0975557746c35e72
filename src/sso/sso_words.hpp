#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "records/settings.hpp"
#include "records/word.hpp"

namespace tavro {

// The two sign-in providers, as the routes and stored records name them.
enum class SsoProvider { google, microsoft };
template <>
struct WordTexts<SsoProvider> {
  static constexpr std::array<std::string_view, 2> texts = {"google", "microsoft"};
};

// What a sign-in exchange is for. Any other stored text behaves as `login`.
enum class SsoPurpose { login, calendar };
template <>
struct WordTexts<SsoPurpose> {
  static constexpr std::array<std::string_view, 2> texts = {"login", "calendar"};
};

inline SsoPurpose purpose_of(std::string_view text) {
  return word_from_text<SsoPurpose>(text) == SsoPurpose::calendar ? SsoPurpose::calendar
                                                                  : SsoPurpose::login;
}

inline const Provider& provider_entry(const SsoSettings& settings, SsoProvider provider) {
  return provider == SsoProvider::google ? settings.google : settings.microsoft;
}

}  // namespace tavro
