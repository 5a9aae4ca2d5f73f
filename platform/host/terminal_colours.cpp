// The terminal's colours: how cells get theirs (the PC's own through 256 or
// direct colours, the terminal's 16 or 8, or none), and the PC's palette set
// on a terminal of 8 or 16 colours with OSC 4, the terminal's own colours
// asked for first and put back after.
#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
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
bool PaletteSet = false;        // the terminal's 16 colours made the PC's

const int PcRed = 4;

// PC colour numbers to curses colours (PC 1 is blue, curses 1 is red).
const short CursesColour[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                               COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The PC colours a pair is made of: pair 1 + foreground * 8 + background.
short PairOf(int fg, int bg) { return static_cast<short>(1 + fg * 8 + bg); }

// How long a terminal that answers nothing delays the start: the colours
// are asked for with the device attributes after them, which every terminal
// of the xterm family answers at once, so only one that answers neither is
// waited for this long.
const int AnswerWaitMs = 200;

long NowMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// Whether text holds a whole answer to the device attributes: ESC [ ? ... c.
bool HoldsAttributes(const std::string& text) {
    for (size_t at = 0; (at = text.find("\033[?", at)) != std::string::npos; ++at) {
        size_t end = text.find_first_not_of("0123456789;", at + 3);
        if (end != std::string::npos && text[end] == 'c') return true;
    }
    return false;
}

// The terminal's own colours 0 to 15 as it describes them ("rgb:cdcd/0000/
// 0000"), asked for with OSC 4 and "?"; empty for each it did not answer.
// Only the forms of a colour are taken (hex digits, "rgb:", '/'), so an
// answer can put back nothing but a colour. What else arrives meanwhile
// was typed before the form could be seen, and is dropped as such keys are.
// Returns whether the terminal answered the device attributes.
bool AskOwnColours(std::string (&own)[16]) {
    std::string ask;
    for (int colour = 0; colour < 16; ++colour) ask += "\033]4;" + std::to_string(colour) + ";?\033\\";
    ask += "\033[c";
    WriteAll(ask.data(), ask.size());
    std::string got;
    long until = NowMs() + AnswerWaitMs;
    while (!HoldsAttributes(got)) {
        long left = until - NowMs();
        if (left <= 0) break;
        struct pollfd wait = {STDIN_FILENO, POLLIN, 0};
        int ready = poll(&wait, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char bytes[512];
        ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        got.append(bytes, static_cast<size_t>(count));
    }
    for (size_t at = 0; (at = got.find("\033]4;", at)) != std::string::npos; ++at) {
        size_t semicolon = got.find(';', at + 4);
        if (semicolon == std::string::npos) break;
        std::string number = got.substr(at + 4, semicolon - at - 4);
        size_t end = got.find_first_of("\007\033", semicolon + 1);
        if (end == std::string::npos) break;
        std::string rgb = got.substr(semicolon + 1, end - semicolon - 1);
        if (number.empty() || number.size() > 2 || number.find_first_not_of("0123456789") != std::string::npos) continue;
        int colour = std::atoi(number.c_str());
        if (colour >= 16 || rgb.size() > 40 || rgb.compare(0, 4, "rgb:") != 0 ||
            rgb.find_first_not_of("0123456789abcdefABCDEF/", 4) != std::string::npos)
            continue;
        own[colour] = rgb;
    }
    return HoldsAttributes(got);
}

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
    std::string own[16];
    bool attributes = AskOwnColours(own);
    bool answered = false;
    for (const std::string& rgb : own) answered = answered || !rgb.empty();
    // A terminal that answers the attributes but not one colour has said
    // that it knows nothing of OSC 4 (GNU screen, tmux, the Linux console
    // under another name): its own colours are drawn with.
    if (attributes && !answered) return;
    PaletteSet = true;
    for (int pc = 0; pc < 16; ++pc) {
        const u8* rgb = TextPalette[pc];
        char entry[48];
        std::snprintf(entry, sizeof entry, "\033]4;%d;rgb:%02X/%02X/%02X\033\\", CursesColour[pc & 7] + (pc & 8),
                      rgb[0], rgb[1], rgb[2]);
        Append(Tty.PaletteBytes, sizeof Tty.PaletteBytes, Tty.PaletteLength, entry);
    }
    // The colours the terminal had put back as they were, the theme's too;
    // one that did not say gets its start-up colours back (OSC 104), which
    // is all that can be asked of it. (Some terminals, rxvt-unicode and st
    // among them, ignore OSC 104: they answer.)
    std::string back;
    for (int colour = 0; colour < 16 && answered; ++colour)
        back += own[colour].empty() ? "\033]104;" + std::to_string(colour) + "\007"
                                    : "\033]4;" + std::to_string(colour) + ";" + own[colour] + "\033\\";
    if (!answered) back = "\033]104\007";
    Append(Tty.PaletteResetBytes, sizeof Tty.PaletteResetBytes, Tty.PaletteResetLength, back.c_str());
    // The fatal signals' restore puts it back too.
    Append(Tty.RestoreBytes, sizeof Tty.RestoreBytes, Tty.RestoreLength, Tty.PaletteResetBytes);
}

// The terminal's own 16 colours as three kinds of terminal start with them,
// in the PC's order (1 blue, 6 brown or dark yellow): xterm's, which st
// has too and GNU screen and tmux show inside those; rxvt-unicode's; and
// the PC's own, which the Linux console has and which a terminal set up to
// look like it shows.
const u8 OwnPalettes[3][16][3] = {
    {{0x00, 0x00, 0x00}, {0x00, 0x00, 0xEE}, {0x00, 0xCD, 0x00}, {0x00, 0xCD, 0xCD},
     {0xCD, 0x00, 0x00}, {0xCD, 0x00, 0xCD}, {0xCD, 0xCD, 0x00}, {0xE5, 0xE5, 0xE5},
     {0x7F, 0x7F, 0x7F}, {0x5C, 0x5C, 0xFF}, {0x00, 0xFF, 0x00}, {0x00, 0xFF, 0xFF},
     {0xFF, 0x00, 0x00}, {0xFF, 0x00, 0xFF}, {0xFF, 0xFF, 0x00}, {0xFF, 0xFF, 0xFF}},
    {{0x00, 0x00, 0x00}, {0x00, 0x00, 0xCD}, {0x00, 0xCD, 0x00}, {0x00, 0xCD, 0xCD},
     {0xCD, 0x00, 0x00}, {0xCD, 0x00, 0xCD}, {0xCD, 0xCD, 0x00}, {0xE5, 0xE5, 0xE5},
     {0x4D, 0x4D, 0x4D}, {0x00, 0x00, 0xFF}, {0x00, 0xFF, 0x00}, {0x00, 0xFF, 0xFF},
     {0xFF, 0x00, 0x00}, {0xFF, 0x00, 0xFF}, {0xFF, 0xFF, 0x00}, {0xFF, 0xFF, 0xFF}},
    {{0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
     {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
     {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
     {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}},
};

// Relative luminance and contrast ratio as WCAG defines them.
double Luminance(const u8* rgb) {
    double sum = 0;
    const double weight[3] = {0.2126, 0.7152, 0.0722};
    for (int part = 0; part < 3; ++part) {
        double c = rgb[part] / 255.0;
        sum += weight[part] * (c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return sum;
}

double Contrast(const u8* a, const u8* b) {
    double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The least contrast of a pair of the terminal's colours among the kinds of
// terminal, and how far the colour lies from a PC colour, on average.
double LeastContrast(int fg, int bg) {
    double least = 1e9;
    for (const auto& own : OwnPalettes) least = std::min(least, Contrast(own[fg], own[bg]));
    return least;
}

double Distance(int colour, int pc) {
    double sum = 0;
    for (const auto& own : OwnPalettes) {
        double d = 0;
        for (int part = 0; part < 3; ++part) d += (own[colour][part] - TextPalette[pc][part]) * (own[colour][part] - TextPalette[pc][part]);
        sum += std::sqrt(d);
    }
    return sum;
}

// The pair of the terminal's own colours each PC pair is drawn with, where
// the palette stays the terminal's: xterm's yellow on its light grey, the
// title, reads at 1.17:1 where the PC's reads at 2.18:1. Each pair keeps
// at least the PC's contrast in every kind of terminal above: as it is
// where it does; else on its own background, with the foreground nearest
// to the PC's that reads (the title dark grey on light grey); else on the
// background and foreground nearest to the PC's that read (yellow on black
// where no colour reads on the terminal's red or blue as on the PC's).
// Backgrounds stay among the 8 every such terminal has.
u8 Readable[16][8][2];
bool Remapped = false;

void ChooseReadablePairs() {
    for (int fg = 0; fg < 16; ++fg)
        for (int bg = 0; bg < 8; ++bg) {
            double need = Contrast(TextPalette[fg], TextPalette[bg]) - 0.005;
            int bestFg = fg, bestBg = bg;
            double bestCost = 1e18;
            for (int b = 0; b < 8 && LeastContrast(fg, bg) < need; ++b)
                for (int f = 0; f < 16; ++f) {
                    if (LeastContrast(f, b) < need) continue;
                    // A background of its own comes before any foreground.
                    double cost = Distance(f, fg) + (b == bg ? 0 : 1e6 + Distance(b, bg));
                    if (cost < bestCost) bestCost = cost, bestFg = f, bestBg = b;
                }
            Readable[fg][bg][0] = static_cast<u8>(bestFg);
            Readable[fg][bg][1] = static_cast<u8>(bestBg);
        }
    Remapped = true;
}

// The Linux console itself (not a terminal that calls itself "linux"): its
// colours are the PC's already.
bool OnLinuxConsole() {
    char type = 0;
    return ioctl(STDOUT_FILENO, KDGKBTYPE, &type) == 0;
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
        if (!TerminalColours && !PaletteSet && !OnLinuxConsole()) ChooseReadablePairs();
    } else if (COLOR_PAIRS >= 64) {
        // Pair 0 cannot be set; it serves black on black, which is only ever
        // blank cells, so it is made light grey on black.
        Colours = Colouring::Eight;
        if (!TerminalColours) ChoosePalette();
        assume_default_colors(COLOR_WHITE, COLOR_BLACK);
        for (int fg = 0; fg < 8; ++fg)
            for (int bg = 0; bg < 8; ++bg)
                if (fg + bg > 0) init_pair(static_cast<short>(fg * 8 + bg), CursesColour[fg], CursesColour[bg]);
        if (!TerminalColours && !PaletteSet && !OnLinuxConsole()) ChooseReadablePairs();
    }
}

void CellColours(u8 ch, u8 attr, attr_t& look, short& pair) {
    int fg = attr & 15, bg = (attr >> 4) & 7;
    if (Remapped) {
        const u8* pair = Readable[fg][bg];
        fg = pair[0];
        bg = pair[1];
    }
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
