// Lines the program writes on stderr: its own prefix, with control
// characters shown escaped so that nothing in them can act on the terminal.
#include <langinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/host/cp437.h"
#include "platform/host/terminal.h"
#include "platform/host/terminal_shared.h"

namespace {

// Characters that are not shown but change how the text around them is
// shown: Unicode's format characters (the direction overrides such as
// U+202E, which turn a path round, zero-width ones such as U+200B and
// U+FEFF, which hide a difference) and the line and paragraph separators.
bool Invisible(char32_t code) {
    static const char32_t ranges[][2] = {
        {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
        {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x2028, 0x202E},
        {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
        {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F},
    };
    for (const auto& range : ranges)
        if (code >= range[0] && code <= range[1]) return true;
    return false;
}

}  // namespace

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
            char32_t code = 0;
            for (size_t k = 0; whole && k < length; ++k)
                code = k == 0 ? ch & (0x7F >> length) : (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            if (whole && Invisible(code)) {
                char escaped[16];
                std::snprintf(escaped, sizeof escaped, code > 0xFFFF ? "\\U%08x" : "\\u%04x", static_cast<unsigned>(code));
                out += escaped;
                i += length - 1;
            } else if (whole && !(code >= 0x80 && code <= 0x9F)) {
                // U+0080 to U+009F are the C1 controls.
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
    std::fflush(stderr);
    // A terminal that takes no output does not keep the program from
    // ending: the line waits a second for it at most. A file or pipe gets
    // it whole.
    if (isatty(STDERR_FILENO))
        WriteBefore(STDERR_FILENO, line.data(), line.size(), DeadlineIn(1000));
    else
        WriteAllTo(STDERR_FILENO, line.data(), line.size());
}

