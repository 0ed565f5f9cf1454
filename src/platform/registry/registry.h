// The registry: 32-bit and string values under backslash-separated key paths, kept in one file of
// the per-user store ($XDG_CONFIG_HOME/korvo, or ~/.config/korvo). Key paths and value names are
// only names inside that file, so no path can reach any other file. Keys and names compare without
// regard to ASCII case, as the registry's do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvo::registry {

// Value types, numbered as the registry numbers them.
enum class ValueType : uint32_t { String = 1, Dword = 4 };

struct Value {
    ValueType type = ValueType::String;
    uint32_t dword = 0;
    std::string text;
    // Bytes the value occupies: 4 for a 32-bit value, the text and its terminating zero for a string.
    uint32_t Size() const { return type == ValueType::Dword ? 4u : static_cast<uint32_t>(text.size() + 1); }
};

// The folder of the store, and the store file in it.
std::string StoreFolder();
std::string StoreFile();
// Puts the store in another folder (tests); an empty text goes back to the per-user folder.
void SetStoreFolder(std::string folder);

// Writes a value, creating its key (and the store) as needed; false when the store cannot be read
// or written, or when the store would grow past what it can read back (nothing is lost then: an
// unreadable store is never overwritten, and a refused write leaves the store as it was).
bool WriteValue(std::string_view keyPath, std::string_view name, const Value& value);
bool WriteDword(std::string_view keyPath, std::string_view name, uint32_t value);
bool WriteString(std::string_view keyPath, std::string_view name, std::string_view text);
// Creates a key without values.
bool CreateKey(std::string_view keyPath);

std::optional<Value> ReadValue(std::string_view keyPath, std::string_view name);
bool KeyExists(std::string_view keyPath);

}  // namespace korvo::registry
