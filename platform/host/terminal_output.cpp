// Presenting the emulated screen in the terminal: its cells drawn through
// ncursesw (as the locale can encode them, else as line drawing), or, while
// the terminal is too small for the form, a notice that says so.
#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/host/cp437.h"
#include "platform/host/terminal.h"
#include "platform/host/terminal_shared.h"

namespace {

// Where the locale cannot encode a character, it goes out through the
// terminal's own line-drawing set (or as '?'); 0 where it can be sent as it is.
bool NarrowLocale = false;
chtype NarrowForm[256];

bool FormShown = false;  // the form has been on the screen

// The rows the form of each adapter takes, as the program told them
// (SetFormRows).
u8 FormRowsOf[3];

int FormRows(Adapter adapter) { return FormRowsOf[static_cast<int>(adapter)]; }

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

}  // namespace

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

namespace {

void DrawCell(int y, int x, u8 ch, u8 attr) {
    attr_t look;
    short pair;
    CellColours(ch, attr, look, pair);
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

}  // namespace

bool FormFits(Adapter adapter) { return COLS >= ScreenWidth && LINES >= FormRows(adapter); }

const Adapter Adapters[3] = {Adapter::Vga, Adapter::Ega, Adapter::Cga};

namespace {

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

}  // namespace

void Present() {
    if (!Tty.Active) return;
    // A Ctrl-C that came before this mark is taken by the run, which ends:
    // nothing more is drawn. One after it finds the output under way.
    OutputGoing output;
    if (Tty.BreakFlag) return;
    // Continued after a stop, also one from outside that gave nothing back:
    // the shell has set its own modes meanwhile (echo, whole lines), so the
    // form's are set again and the form is drawn afresh at the size the
    // terminal has now.
    if (Tty.ContinueFlag) {
        Tty.ContinueFlag = 0;
        reset_prog_mode();
        Tty.ResizeFlag = 1;
    }
    if (Tty.ResizeFlag) {
        Tty.ResizeFlag = 0;
        struct winsize size;
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
            resizeterm(size.ws_row, size.ws_col);
        clearok(curscr, TRUE);
    }
    bool fits = FormFits(HostAdapter);
    if (!fits) {
        Tty.Keys.clear();
    } else if (!Tty.Visible) {
        // What was typed before the form could be seen was typed blind.
        while (ReadInput(0)) {
        }
        Tty.Keys.clear();
    }
    Tty.Visible = fits;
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

bool FormWasShown() { return FormShown; }

void WipeForm() {
    clearok(curscr, TRUE);
    erase();
    refresh();
}

void SetFormRows(Adapter adapter, u8 rows) { FormRowsOf[static_cast<int>(adapter)] = rows; }
