// "qm.ini"-style profile files: [section] and key=value lines.
#pragma once
#include <string>
#include <string_view>

namespace platform {

// The value of `key` in `section` read as a leading decimal integer; `def` when
// the file, section or key is missing or the value does not start with a number.
// Section and key names compare without regard to case; malformed lines are skipped.
int ProfileGetInt(std::string_view section, std::string_view key, int def, std::string_view file);

// The value text with surrounding blanks removed; `def` when missing.
std::string ProfileGetString(std::string_view section, std::string_view key,
                             std::string_view def, std::string_view file);

// Sets (or adds) a key, creating the section and the file as needed. Written
// through FileRewrite (a temporary file of a unique name that keeps the
// file's mode, and a rename). False when the file cannot be written.
bool ProfileWriteString(std::string_view section, std::string_view key, std::string_view value,
                        std::string_view file);

}  // namespace platform
