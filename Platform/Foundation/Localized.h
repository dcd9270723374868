// User-visible texts through the program's string table: the English text is the key, and a text the table does
// not hold (or every text, when no table is loaded) is shown as it is.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace platform::foundation {

// The translation of text from the loaded table, or text itself. The comment is for translators only.
std::string localized(std::string_view text, std::string_view comment = {});

class StringTable {
public:
    // Replaces the table in use (English text to translation). Safe against concurrent lookups.
    static void load(std::map<std::string, std::string> table);

    // Loads a table file: one JSON object from English text to translated text. Entries whose value is no text are
    // skipped. Returns false, and keeps the table in use, when the file cannot be read or is no such object.
    static bool loadFile(const std::filesystem::path& path);

    // Back to no table: every text is shown as it is.
    static void clear();
};

} // namespace platform::foundation
