#pragma once

// Conversions between the program's UTF-8 text and the UTF-16 of the Windows API. Both keep
// what does not convert visible rather than dropping it: an unpaired surrogate becomes its
// three-byte form, which is not valid UTF-8, and a byte that is not UTF-8 becomes U+FFFD.

#include <string>
#include <string_view>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace tavro::win {

std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The text of a Windows error code (GetLastError), without the trailing line end.
std::string error_text(DWORD code);

}  // namespace tavro::win
