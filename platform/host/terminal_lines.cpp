// Lines the program writes on stderr: its own prefix, with control
// characters shown escaped so that nothing in them can act on the terminal.
#include <langinfo.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/host/cp437.h"
#include "platform/host/terminal.h"

std::string Printable(const std::string& text) {
    // Only a terminal that reads UTF-8 gets characters above 7Fh as they
    // are, and only whole, well-formed ones outside the C1 controls (U+0080
    // to U+009F): any other such byte could be taken as a control by the
    // terminal, as 9Bh is by one that reads 8-bit controls.
    static const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::string out;
    auto escape = [&](unsigned char ch) {
        char code[8];
        std::snprintf(code, sizeof code, "\\x%02x", ch);
        out += code;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char ch = static_cast<unsigned char>(text[i]);
        if (ch >= 0x20 && ch < 0x7F) {
            out += static_cast<char>(ch);
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\t') {
            out += "\\t";
        } else if (ch == '\r') {
            out += "\\r";
        } else if (ch < 0x80) {
            escape(ch);
        } else {
            unsigned char low, high;
            size_t length = 1 + Utf8Lead(ch, low, high);
            bool whole = utf8 && length > 1 && i + length <= text.size();
            for (size_t k = 1; whole && k < length; ++k) {
                unsigned char next = static_cast<unsigned char>(text[i + k]);
                whole = next >= (k == 1 ? low : 0x80) && next <= (k == 1 ? high : 0xBF);
            }
            // C2 80 to C2 9F are the C1 controls.
            if (whole && !(ch == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)) {
                out.append(text, i, length);
                i += length - 1;
            } else {
                escape(ch);
            }
        }
    }
    return out;
}

void SayLine(const std::string& text) {
    std::string line = "installer: " + Printable(text) + "\n";
    std::fflush(stdout);
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

