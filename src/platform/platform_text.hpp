#pragma once

#include <string_view>

namespace tavro {

// Operating system and processor of this build joined by "-" (for example "linux-x86_64"); set by
// the build through the TAVRO_PLATFORM cache variable.
inline constexpr std::string_view kPlatformText = TAVRO_PLATFORM_TEXT;

// The program's version; backups carry it and the update check compares against it.
inline constexpr std::string_view kVersionText = "1.0.0";

}  // namespace tavro
