#include "platform/host/terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <term.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <iterator>
#include <vector>

#include "platform/backend.h"
#include "platform/console.h"
#include "platform/host/cp437.h"
#include "platform/host/fail.h"
#include "platform/host/keyboard.h"
#include "platform/host/palette.h"
#include "platform/host/presenter.h"
#include "platform/host/video_memory.h"
#include "platform/host/wakeup.h"

namespace {

volatile sig_atomic_t BreakFlag = 0;
volatile sig_atomic_t ResizeFlag = 0;
volatile sig_atomic_t SuspendFlag = 0;
volatile sig_atomic_t ContinueFlag = 0;
volatile sig_atomic_t Active = 0;

bool Used = false;  // taken over once; given back for good at the end
SCREEN* Terminal = nullptr;
struct termios SavedModes;
bool HaveSavedModes = false;
// What the async-signal-safe restore writes: plain colours, the cursor
// shown, and the alternate screen left (or, without one, the form cleared).
char RestoreBytes[256];
size_t RestoreLength = 0;
bool AlternateScreen = false;
char ClearBytes[64];
size_t ClearLength = 0;
// The PC's 16 colours as the terminal's own (OSC 4), and what puts the
// terminal's back (OSC 104); empty where the palette is left alone.
char PaletteBytes[16 * 48];
size_t PaletteLength = 0;
char PaletteResetBytes[16];
size_t PaletteResetLength = 0;

// How cells get their colours: the PC's own (256 or direct colours), the
// terminal's 16 or 8, or none (reverse video for a background).
enum class Colouring { None, Eight, Sixteen, Pc };
Colouring Colours = Colouring::None;
bool TerminalColours = false;  // DOS_PALETTE=terminal
bool PickToFit = false;        // DOS_ADAPTER unset

// Where the locale cannot encode a character, it goes out through the
// terminal's own line-drawing set (or as '?'); 0 where it can be sent as it is.
bool NarrowLocale = false;
chtype NarrowForm[256];

// The form is on the screen in full: keys are read only then, since a key
// typed at a form the user cannot see would act blind.
bool Visible = false;
bool FormShown = false;  // the form has been on the screen

KeyDecoder Decoder;
std::deque<u16> Keys;

// What a run that ends early says of the configuration file (DescribeRun),
// and the signals' names: all made beforehand, since a signal handler may
// only write them out.
const bool* Written = nullptr;
std::string WhenWritten, WhenNot, SignalWhenWritten;
bool QuietSignals = false;
char SignalNames[NSIG][48];

const int PcRed = 4;

// PC colour numbers to curses colours (PC 1 is blue, curses 1 is red).
const short CursesColour[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                               COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

const char* Capability(const char* name) {
    char* value = tigetstr(const_cast<char*>(name));
    if (!value || value == reinterpret_cast<char*>(-1) || !*value) return nullptr;
    return value;
}

// Appends a capability for writing out directly, without the padding
// delays ("$<50>") that only tputs understands.
void Append(char* buffer, size_t size, size_t& length, const char* value) {
    if (!value) return;
    std::string bytes;
    for (const char* p = value; *p; ++p) {
        const char* end = p[0] == '$' && p[1] == '<' ? std::strchr(p, '>') : nullptr;
        if (end)
            p = end;
        else
            bytes += *p;
    }
    if (length + bytes.size() >= size) return;
    std::memcpy(buffer + length, bytes.data(), bytes.size());
    length += bytes.size();
}

void WriteAll(const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t put = write(STDOUT_FILENO, bytes, length);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        bytes += put;
        length -= static_cast<size_t>(put);
    }
}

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
        Append(PaletteBytes, sizeof PaletteBytes, PaletteLength, entry);
    }
    Append(PaletteResetBytes, sizeof PaletteResetBytes, PaletteResetLength, "\033]104\007");
    // The fatal signals' restore puts it back too.
    Append(RestoreBytes, sizeof RestoreBytes, RestoreLength, PaletteResetBytes);
}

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

// The line-drawing character nearest to a code page 437 graphic; '?' where
// there is none. Double lines become single ones.
chtype LineDrawing(int ch) {
    switch (ch) {
        case 176: case 177: case 178: return ACS_CKBOARD;
        case 219: case 220: case 221: case 222: case 223: case 254: return ACS_BLOCK;
        case 179: case 186: return ACS_VLINE;
        case 196: case 205: return ACS_HLINE;
        case 218: case 201: case 213: case 214: return ACS_ULCORNER;
        case 191: case 187: case 184: case 183: return ACS_URCORNER;
        case 192: case 200: case 211: case 212: return ACS_LLCORNER;
        case 217: case 188: case 189: case 190: return ACS_LRCORNER;
        case 195: case 204: case 198: case 199: return ACS_LTEE;
        case 180: case 185: case 181: case 182: return ACS_RTEE;
        case 194: case 203: case 209: case 210: return ACS_TTEE;
        case 193: case 202: case 207: case 208: return ACS_BTEE;
        case 197: case 206: case 215: case 216: return ACS_PLUS;
        case 24: case 30: return ACS_UARROW;
        case 25: case 31: return ACS_DARROW;
        case 26: case 16: return ACS_RARROW;
        case 27: case 17: return ACS_LARROW;
        case 156: return ACS_STERLING;
        case 227: return ACS_PI;
        case 241: return ACS_PLMINUS;
        case 242: return ACS_GEQUAL;
        case 243: return ACS_LEQUAL;
        case 248: return ACS_DEGREE;
        case 249: case 250: case 7: return ACS_BULLET;
        default: return '?';
    }
}

void ChooseCharacterForms() {
    const char* codeset = nl_langinfo(CODESET);
    NarrowLocale = !codeset || std::strcmp(codeset, "UTF-8") != 0;
    if (!NarrowLocale) return;
    for (int ch = 0; ch < 256; ++ch) {
        char32_t code = ch == 0 ? U' ' : Cp437ToUnicode[ch];
        char bytes[MB_LEN_MAX];
        std::mbstate_t state{};
        bool encodable = code >= 0x20 && code < 0x7F;
        if (!encodable) encodable = std::wcrtomb(bytes, static_cast<wchar_t>(code), &state) != static_cast<size_t>(-1);
        NarrowForm[ch] = encodable ? 0 : LineDrawing(ch);
    }
}

void DrawCell(int y, int x, u8 ch, u8 attr) {
    int fg = attr & 15, bg = (attr >> 4) & 7;
    attr_t look = (attr & 0x80) ? A_BLINK : A_NORMAL;
    short pair = 0;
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
    if (NarrowLocale && NarrowForm[ch] != 0) {
        mvaddch(y, x, NarrowForm[ch] | look | COLOR_PAIR(pair));
        return;
    }
    wchar_t text[2] = {static_cast<wchar_t>(ch == 0 ? U' ' : Cp437ToUnicode[ch]), 0};
    cchar_t cell;
    setcchar(&cell, text, look, pair, nullptr);
    mvadd_wch(y, x, &cell);
}

// Cuts text into lines of at most width characters, at blanks.
void WrapInto(const std::string& text, int width, std::vector<std::string>& out) {
    std::string line, word;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != ' ') {
            word += text[i];
            continue;
        }
        if (word.empty()) continue;
        if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
            out.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        word.clear();
    }
    out.push_back(line);
}

// The rows the form of each adapter takes, as the program told them
// (SetFormRows).
u8 FormRowsOf[3];

int FormRows(Adapter adapter) { return FormRowsOf[static_cast<int>(adapter)]; }

bool FormFits(Adapter adapter) { return COLS >= ScreenWidth && LINES >= FormRows(adapter); }

// Largest form first.
const Adapter Adapters[] = {Adapter::Vga, Adapter::Ega, Adapter::Cga};

// The notice shown instead of the form while the terminal is too small,
// centred and cut into lines that fit. It offers only the smaller forms that
// would fit the terminal as it is.
void DrawNotice() {
    char size[100];
    std::snprintf(size, sizeof size, "Please enlarge the terminal to %dx%d (it is %dx%d now).", ScreenWidth,
                  FormRows(HostAdapter), COLS, LINES);
    std::vector<std::string> noticeRows;
    WrapInto(size, COLS, noticeRows);
    std::string others;
    for (Adapter adapter : Adapters) {
        if (FormRows(adapter) >= FormRows(HostAdapter) || !FormFits(adapter)) continue;
        others += std::string(others.empty() ? "" : " or ") + "DOS_ADAPTER=" + AdapterName(adapter) + " (" +
                  std::to_string(AdapterRows(adapter)) + " rows)";
    }
    if (!others.empty()) WrapInto("Or start again with " + others + ".", COLS, noticeRows);
    noticeRows.push_back("");
    WrapInto("Keys pressed meanwhile are ignored; Ctrl-C quits.", COLS, noticeRows);
    int top = (LINES - static_cast<int>(noticeRows.size())) / 2;
    if (top < 0) top = 0;
    for (size_t i = 0; i < noticeRows.size(); ++i) {
        int length = static_cast<int>(noticeRows[i].size());
        mvaddnstr(top + static_cast<int>(i), length < COLS ? (COLS - length) / 2 : 0, noticeRows[i].c_str(), COLS);
    }
}

// What has become of the configuration file, said where the terminal went
// away: at a key, where the run knows.
std::string FileSoFar() {
    if (!Written) return "";
    return *Written ? " " + WhenWritten : "; " + WhenNot;
}

void TakeKeys(const std::vector<int>& decoded) {
    for (int key : decoded) {
        if (key == BreakKey)
            BreakFlag = 1;
        else if (key == SuspendKey)
            SuspendFlag = 1;
        else if (Visible)
            Keys.push_back(static_cast<u16>(key));
    }
}

// Reads what the terminal has sent, waiting up to timeoutMs (-1: until
// something arrives or a signal comes). Keys read while the form cannot be
// seen are dropped. Returns true when bytes were read.
bool ReadInput(int timeoutMs) {
    if (Active && DecoderWaiting(Decoder) && (timeoutMs < 0 || timeoutMs > Decoder.EscapeWaitMs))
        timeoutMs = Decoder.EscapeWaitMs;
    // Before the terminal is taken over only the signals are waited for.
    WaitEnd end = WaitForInputOrWake(Active ? STDIN_FILENO : -1, timeoutMs);
    if (!Active) return false;
    std::vector<int> decoded;
    if (end == WaitEnd::Timeout && DecoderWaiting(Decoder)) DecodeTimeout(Decoder, timeoutMs, decoded);
    bool got = false;
    if (end == WaitEnd::Input) {
        u8 bytes[256];
        ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
        if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN))
            Fail("the terminal has gone away" + FileSoFar());
        for (ssize_t i = 0; i < count; ++i) DecodeByte(Decoder, bytes[i], decoded);
        got = count > 0;
    }
    TakeKeys(decoded);
    return got;
}

void Present() {
    if (!Active) return;
    // Continued after a stop, also one from outside that gave nothing back:
    // the shell has set its own modes meanwhile (echo, whole lines), so the
    // form's are set again and the form is drawn afresh at the size the
    // terminal has now.
    if (ContinueFlag) {
        ContinueFlag = 0;
        reset_prog_mode();
        ResizeFlag = 1;
    }
    if (ResizeFlag) {
        ResizeFlag = 0;
        struct winsize size;
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
            resizeterm(size.ws_row, size.ws_col);
        clearok(curscr, TRUE);
    }
    bool fits = FormFits(HostAdapter);
    if (!fits) {
        Keys.clear();
    } else if (!Visible) {
        // What was typed before the form could be seen was typed blind.
        while (ReadInput(0)) {
        }
        Keys.clear();
    }
    Visible = fits;
    if (fits) FormShown = true;
    erase();
    if (!fits) {
        DrawNotice();
        curs_set(0);
    } else {
        for (u8 row = 1; row <= Screen.Rows && row <= LINES; ++row)
            for (u8 column = 1; column <= 80; ++column)
                DrawCell(row - 1, column - 1, CellChar(column, row), CellAttr(column, row));
        move(Screen.CursorRow - 1, Screen.CursorColumn - 1);
        curs_set(1);
    }
    refresh();
}

// Puts the terminal back as the shell had it; without an alternate screen the
// form is cleared away, so none of it stays under the prompt.
void GiveBack() {
    endwin();
    WriteAll(PaletteResetBytes, PaletteResetLength);
    if (HaveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &SavedModes);
    if (!AlternateScreen) WriteAll(ClearBytes, ClearLength);
    std::fflush(stdout);
}

void OnSuspend(int);

// Stops the program as the terminal's suspend key would. Without a shell
// that has job control to continue it (an orphaned process group) the
// system ignores the stop, and the program simply goes on.
void StopHere() {
    HandleSignal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    HandleSignal(SIGTSTP, OnSuspend);
}

// Ctrl-Z: the terminal goes back to the shell while the program is stopped,
// and the form is drawn afresh when it continues.
void Suspend() {
    SuspendFlag = 0;
    if (!Active) return;
    Active = 0;
    GiveBack();
    StopHere();
    // Continued: the shell may have changed the modes and the size.
    def_shell_mode();
    HaveSavedModes = tcgetattr(STDIN_FILENO, &SavedModes) == 0;
    WriteAll(PaletteBytes, PaletteLength);
    Active = 1;
    ResizeFlag = 1;
    Visible = false;
    Present();
}

void OnSuspend(int) {
    // Without the form up there is nothing to give back: the stop is left to
    // the system, as soon as this handler returns.
    if (!Active) {
        HandleSignal(SIGTSTP, SIG_DFL);
        raise(SIGTSTP);
        return;
    }
    SuspendFlag = 1;
    Wake();
}

// Writes text to stderr, from a signal handler too.
void WriteError(const char* text, size_t length) {
    while (length > 0) {
        ssize_t put = write(STDERR_FILENO, text, length);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        text += put;
        length -= static_cast<size_t>(put);
    }
}

// Only async-signal-safe calls: put the terminal back, say which signal
// ends the program (and, once the file is in place, that it was written;
// before that the run cannot tell from here how far it came), then die of
// the same signal so the parent sees what happened.
void OnFatal(int signal) {
    if (Active) {
        if (RestoreLength > 0) WriteAll(RestoreBytes, RestoreLength);
        if (HaveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &SavedModes);
    }
    if (!QuietSignals && signal > 0 && signal < NSIG) {
        static const char start[] = "installer: stopped by signal ";
        WriteError(start, sizeof start - 1);
        WriteError(SignalNames[signal], std::strlen(SignalNames[signal]));
        if (Written && *Written) WriteError(SignalWhenWritten.data(), SignalWhenWritten.size());
        WriteError("\n", 1);
    }
    HandleSignal(signal, SIG_DFL);
    raise(signal);
}

// Whether a signal's own action ends the program (with a core dump or
// without); those that stop, continue or are ignored by default do not.
bool EndsTheProgram(int signal) {
    switch (signal) {
        case SIGKILL: case SIGSTOP: case SIGTSTP: case SIGTTIN: case SIGTTOU:
        case SIGCONT: case SIGCHLD: case SIGURG: case SIGWINCH:
            return false;
        default:
            return signal < 32 || (signal >= SIGRTMIN && signal <= SIGRTMAX);
    }
}

// The terminal must be able to place the cursor and clear the screen, or the
// form would come out as a stream of characters.
void RequireScreenTerminal() {
    const char* term = std::getenv("TERM");
    std::string name = term ? term : "";
    int status = 0;
    bool known = setupterm(nullptr, STDOUT_FILENO, &status) == OK;
    bool capable = known && Capability("cup") && Capability("clear");
    if (cur_term) del_curterm(cur_term);
    if (capable) return;
    const std::string what = "set TERM to the terminal's type, e.g. TERM=xterm-256color or TERM=linux";
    if (name.empty()) Fail("TERM is not set, so the form cannot be shown; " + what);
    // A description that could not be read for want of descriptors says
    // nothing about the terminal.
    int spare = dup(STDERR_FILENO);
    if (spare < 0 && (errno == EMFILE || errno == ENFILE))
        Fail("too many files are open to read the description of the terminal TERM=\"" + name +
             "\"; raise the limit of open files (ulimit -n)");
    if (spare >= 0) close(spare);
    if (!known)
        Fail("the terminal type TERM=\"" + name +
             "\" is unknown (this system has no terminfo entry for it), so the form cannot be shown; " + what);
    Fail("the terminal TERM=\"" + name +
         "\" cannot place the cursor or clear the screen, so the form cannot be shown; " + what);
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

void DescribeRun(const bool* written, const std::string& whenWritten, const std::string& whenNot, bool quiet) {
    Written = written;
    WhenWritten = whenWritten;
    WhenNot = whenNot;
    SignalWhenWritten = " " + Printable(whenWritten);
    QuietSignals = quiet;
}

void InstallTerminalSignals() {
    WakeOnSignal(SIGINT, &BreakFlag);
    WakeOnSignal(SIGWINCH, &ResizeFlag);
    WakeOnSignal(SIGCONT, &ContinueFlag);
    HandleSignal(SIGTSTP, OnSuspend);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal == SIGINT || !EndsTheProgram(signal)) continue;
        if (signal == SIGXFSZ || signal == SIGPIPE) {
            HandleSignal(signal, SIG_IGN);
            continue;
        }
        const char* name = sigabbrev_np(signal);
        const char* about = sigdescr_np(signal);
        if (name && about)
            std::snprintf(SignalNames[signal], sizeof SignalNames[signal], "SIG%s (%s)", name, about);
        else
            std::snprintf(SignalNames[signal], sizeof SignalNames[signal], "SIGRTMIN+%d (real-time signal)",
                          signal - SIGRTMIN);
        // Every such signal waits while one is handled: the terminal is
        // given back and the line written once.
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = OnFatal;
        sigfillset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

void RestoreTerminal() {
    if (!Active) return;
    Active = 0;
    GiveBack();
}

bool TerminalWasUsed() { return Used; }

bool FormWasShown() { return FormShown; }

void PickAdapterToFit() { PickToFit = true; }

void SetFormRows(Adapter adapter, u8 rows) { FormRowsOf[static_cast<int>(adapter)] = rows; }

void UseTerminalColours() { TerminalColours = true; }

void PresenterWake() {
    if (Used) return;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        Fail("this program draws a full-screen form and needs a terminal (standard input and output must be a tty)");
    RequireScreenTerminal();
    HaveSavedModes = tcgetattr(STDIN_FILENO, &SavedModes) == 0;
    Terminal = newterm(nullptr, stdout, stdin);
    if (!Terminal) Fail("cannot use this terminal; set TERM to the terminal's type, e.g. TERM=xterm-256color");
    Used = true;
    AlternateScreen = Capability("smcup") != nullptr && Capability("rmcup") != nullptr;
    ClearLength = 0;
    Append(ClearBytes, sizeof ClearBytes, ClearLength, Capability("clear"));
    RestoreLength = 0;
    Append(RestoreBytes, sizeof RestoreBytes, RestoreLength, Capability("sgr0"));
    Append(RestoreBytes, sizeof RestoreBytes, RestoreLength, Capability("cnorm"));
    Append(RestoreBytes, sizeof RestoreBytes, RestoreLength, AlternateScreen ? Capability("rmcup") : Capability("clear"));
    Active = 1;
    std::atexit(RestoreTerminal);
    if (PickToFit) {
        // When none fits yet, the smallest form: its notice asks for the
        // fewest rows.
        HostAdapter = Adapters[std::size(Adapters) - 1];
        for (Adapter adapter : Adapters)
            if (FormFits(adapter)) {
                HostAdapter = adapter;
                break;
            }
    }
    raw();
    noecho();
    nonl();
    SetUpColours();
    WriteAll(PaletteBytes, PaletteLength);
    ChooseCharacterForms();
    SetKeypadEnter(Decoder, Capability("kent"));
    // Our own handlers again: ncurses would otherwise leave resizes to getch,
    // which this program does not use, and would suspend on its own.
    WakeOnSignal(SIGWINCH, &ResizeFlag);
    HandleSignal(SIGTSTP, OnSuspend);
}

u16 KeyRead() {
    for (;;) {
        if (BreakFlag) return 0;
        if (!Active) Fail("a key was needed but there is no terminal");
        if (SuspendFlag) Suspend();
        Present();
        if (Visible && !Keys.empty()) {
            u16 key = Keys.front();
            Keys.pop_front();
            return key;
        }
        ReadInput(-1);
    }
}

void KeyFlush() {
    Keys.clear();
    DropPendingBytes(Decoder);
    if (Active) tcflush(STDIN_FILENO, TCIFLUSH);
}

void TimerWait(u16 milliseconds) {
    Present();
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsed >= milliseconds || BreakFlag) return;
        if (SuspendFlag) Suspend();
        // Keys typed meanwhile are kept, as the BIOS keeps them; Ctrl-C ends
        // the pause at once.
        ReadInput(static_cast<int>(milliseconds - elapsed));
        if (ResizeFlag || ContinueFlag) Present();
    }
}

bool BreakPending() {
    if (!BreakFlag && Active) ReadInput(0);
    return BreakFlag != 0;
}
