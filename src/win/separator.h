// The path separator check, free of the Windows headers so that the package
// builder's native build shares it.
#pragma once

namespace win {

inline bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace win
