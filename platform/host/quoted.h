// A text in double quotes, as messages name paths and settings.
#pragma once
#include <string>

inline std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The same for what the user set (a setting, an argument), which may be of
// any length: one longer than a line can show is cut after its first 100
// bytes (between two characters), and its length is said.
inline std::string QuotedSetting(const std::string& text) {
    const size_t shown = 100;
    if (text.size() <= shown + 20) return Quoted(text);
    size_t cut = shown;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return Quoted(text.substr(0, cut)) + "... (" + std::to_string(text.size()) + " bytes)";
}
