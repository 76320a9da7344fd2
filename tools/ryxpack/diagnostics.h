// Texts for the builder's messages: names shown exactly as the author wrote
// them, the system's own words for a failed call, and what makes a name
// unusable as a Windows file name.
#pragma once

#include <string>

namespace ryxpack {

// The text in the ANSI code page; a character the code page cannot hold
// exactly (it would come out best-fit, "Ω" as "O", or as "?") is written
// <U+03A9> instead, so a message never shows another name than the real one.
std::string ExactAnsi(const std::wstring& text);
// The same for a terminated text; none gives "".
std::string ExactAnsi(const wchar_t* text);

// For a refusal: `text` into *error (when there is one); false, so that a
// step ends with `return Fail(error, "...")`.
bool Fail(std::string* error, const std::string& text);

// The system's message for an error code ("The system cannot find the file
// specified"), without the trailing line break and period, followed by the
// code: "... (error 2)".
std::string SystemErrorText(unsigned long code);
// SystemErrorText of the calling thread's last error.
std::string LastErrorText();

// One character as a message shows it: '?' for a printable one, U+0001 for
// a control character, and a character Wine stands in for one of Windows'
// forbidden ones (U+F03F for '?') as that character.
std::string CharacterText(wchar_t c);

// The first character Windows does not allow in a file or folder name
// (< > : " | ? * and control characters; a separator is fine), or 0. Wine
// shows such characters of a host file name as private-use stand-ins
// (U+F000 plus the character), which count as the character itself.
wchar_t ForbiddenNameCharacter(const std::wstring& name);

}  // namespace ryxpack
