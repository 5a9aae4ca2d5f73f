// The terminal's colours: how cells get theirs (the PC's own through 256 or
// direct colours, the terminal's 16 or 8, or none), and the PC's palette set
// on a terminal of 8 or 16 colours with OSC 4 and put back with OSC 104.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/palette.h"
#include "platform/host/terminal.h"
#include "platform/host/terminal_shared.h"

namespace {

// How cells get their colours: the PC's own (256 or direct colours), the
// terminal's 16 or 8, or none (reverse video for a background).
enum class Colouring { None, Eight, Sixteen, Pc };
Colouring Colours = Colouring::None;
bool TerminalColours = false;  // DOS_PALETTE=terminal

const int PcRed = 4;

// PC colour numbers to curses colours (PC 1 is blue, curses 1 is red).
const short CursesColour[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                               COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The PC colours a pair is made of: pair 1 + foreground * 8 + background.
short PairOf(int fg, int bg) { return static_cast<short>(1 + fg * 8 + bg); }

// A terminal that shows its own 8 or 16 colours is asked to make them the
// PC's: xterm's own light grey (#E5E5E5) under its bright yellow (#FFFF00)
// gives the title a contrast of 1.2:1 where the PC has 2.2:1. Only where
// the palette can be set with OSC 4 and put back whole with OSC 104: the
// terminfo entry says so, or the terminal is of the xterm family, whose
// sequences these are even where its entry (TERM=xterm's has 8 colours and
// no initc) leaves them out. A terminal that only borrows the name skips
// the unknown strings whole. The Linux console's own sequences would put
// back the kernel's palette rather than the user's, and its default is the
// PC's already.
void ChoosePalette() {
    const char* term = std::getenv("TERM");
    std::string name = term ? term : "";
    const char* initc = Capability("initc");
    const char* reset = Capability("oc");
    bool described = initc && reset && std::strncmp(initc, "\033]4;", 4) == 0 &&
                     std::strncmp(reset, "\033]104", 5) == 0;
    bool xterm = name == "xterm" || name.rfind("xterm-", 0) == 0;
    if (!described && !xterm) return;
    for (int pc = 0; pc < 16; ++pc) {
        const u8* rgb = TextPalette[pc];
        char entry[48];
        std::snprintf(entry, sizeof entry, "\033]4;%d;rgb:%02X/%02X/%02X\033\\", CursesColour[pc & 7] + (pc & 8),
                      rgb[0], rgb[1], rgb[2]);
        Append(Tty.PaletteBytes, sizeof Tty.PaletteBytes, Tty.PaletteLength, entry);
    }
    Append(Tty.PaletteResetBytes, sizeof Tty.PaletteResetBytes, Tty.PaletteResetLength, "\033]104\007");
    // The fatal signals' restore puts it back too.
    Append(Tty.RestoreBytes, sizeof Tty.RestoreBytes, Tty.RestoreLength, Tty.PaletteResetBytes);
}

}  // namespace

void SetUpColours() {
    // NO_COLOR asks for the rendering of a terminal without colours.
    const char* noColour = std::getenv("NO_COLOR");
    if (noColour && *noColour) return;
    if (!has_colors()) return;
    start_color();
    bool direct = tigetflag(const_cast<char*>("RGB")) > 0 && COLORS >= 0x1000000;
    if (!TerminalColours && (COLORS >= 256 || direct) && COLOR_PAIRS >= 129) {
        // The colours a VGA shows: exact where the terminal takes red, green
        // and blue, else the nearest of the 256-colour palette's fixed ones.
        Colours = Colouring::Pc;
        int colour[16];
        for (int pc = 0; pc < 16; ++pc) {
            const u8* rgb = TextPalette[pc];
            colour[pc] = direct ? rgb[0] << 16 | rgb[1] << 8 | rgb[2] : NearestXtermColour(rgb[0], rgb[1], rgb[2]);
            // Direct-colour terminals take 0 to 7 as their own first 8
            // colours: black is sent as the blackest colour there is besides.
            if (direct && colour[pc] < 8) colour[pc] = 0x010101;
        }
        for (int fg = 0; fg < 16; ++fg)
            for (int bg = 0; bg < 8; ++bg) init_extended_pair(PairOf(fg, bg), colour[fg], colour[bg]);
    } else if (COLORS >= 16 && COLOR_PAIRS >= 129) {
        Colours = Colouring::Sixteen;
        if (!TerminalColours) ChoosePalette();
        for (int fg = 0; fg < 16; ++fg)
            for (int bg = 0; bg < 8; ++bg)
                init_pair(PairOf(fg, bg), static_cast<short>(CursesColour[fg & 7] + (fg & 8)), CursesColour[bg]);
    } else if (COLOR_PAIRS >= 64) {
        // Pair 0 cannot be set; it serves black on black, which is only ever
        // blank cells, so it is made light grey on black.
        Colours = Colouring::Eight;
        if (!TerminalColours) ChoosePalette();
        assume_default_colors(COLOR_WHITE, COLOR_BLACK);
        for (int fg = 0; fg < 8; ++fg)
            for (int bg = 0; bg < 8; ++bg)
                if (fg + bg > 0) init_pair(static_cast<short>(fg * 8 + bg), CursesColour[fg], CursesColour[bg]);
    }
}

void CellColours(u8 ch, u8 attr, attr_t& look, short& pair) {
    int fg = attr & 15, bg = (attr >> 4) & 7;
    look = (attr & 0x80) ? A_BLINK : A_NORMAL;
    pair = 0;
    if (Colours == Colouring::Pc || Colours == Colouring::Sixteen) {
        pair = PairOf(fg, bg);
    } else if (Colours == Colouring::Eight) {
        pair = static_cast<short>((fg & 7) * 8 + bg);
        if (fg & 8) look |= A_BOLD;
    } else {
        if (bg != 0) look |= A_REVERSE;
        // Red text is the PC's warning: without colours it would read like
        // the help on the same bar. (The bar's blanks are red too.)
        if (fg == PcRed && ch != ' ') look |= A_BOLD | A_UNDERLINE;
    }
}

void UseTerminalColours() { TerminalColours = true; }
