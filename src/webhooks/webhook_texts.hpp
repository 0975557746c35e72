#pragma once

#include <string_view>

namespace tavro {

// Texts that more than one webhook route answers.
inline constexpr std::string_view kWebhookPracticeText = "Webhook tidak aktif pada mode latihan";
inline constexpr std::string_view kWebhookBadJsonText = "JSON tidak valid";

}  // namespace tavro
