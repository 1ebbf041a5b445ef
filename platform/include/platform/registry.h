// A small registry store: values under key paths, kept in one file under the
// user's configuration directory ($XDG_CONFIG_HOME, else ~/.config;
// PLATFORM_REGISTRY_FILE names another file). An unreadable or damaged file
// reads as empty.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class RegRoot { LocalMachine, CurrentUser };

bool RegKeyExists(RegRoot root, std::string_view key);
std::optional<uint32_t> RegGetDword(RegRoot root, std::string_view key, std::string_view value);
std::optional<std::string> RegGetString(RegRoot root, std::string_view key, std::string_view value);
bool RegSetDword(RegRoot root, std::string_view key, std::string_view value, uint32_t data);
bool RegSetString(RegRoot root, std::string_view key, std::string_view value, std::string_view data);
bool RegCreateKey(RegRoot root, std::string_view key);
bool RegDeleteValue(RegRoot root, std::string_view key, std::string_view value);
// Deletes a key with its values and subkeys; false when there was none.
bool RegDeleteKey(RegRoot root, std::string_view key);

}  // namespace platform
