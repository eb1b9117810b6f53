// The one place where texts cross between the caller's code page and the
// repository's UTF-8. On Windows the public classes speak the ANSI code page
// (CP_ACP) unless the program speaks UTF-8 (UseUtf8Texts); natively they
// speak UTF-8 and nothing is converted.
#pragma once

#include <string>
#include <string_view>

namespace dadorer::text {

// Whether the program said it speaks UTF-8 (UseUtf8Texts): then nothing is
// converted on Windows either.
bool CallerSpeaksUtf8();

// A text from the caller (ANSI on Windows) as UTF-8.
std::string ToStore(std::string_view callerText);
// A UTF-8 text as the caller's (ANSI on Windows; unmappable characters become '?').
std::string ToCaller(std::string_view utf8);

#ifdef _WIN32
// UTF-8 to and from UTF-16, for the file-system calls (not a code-page
// conversion: the caller never sees these).
std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);
#endif

}  // namespace dadorer::text
