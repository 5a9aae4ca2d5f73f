// A text in double quotes, as messages name paths and settings.
#pragma once
#include <string>

inline std::string Quoted(const std::string& text) { return "\"" + text + "\""; }
