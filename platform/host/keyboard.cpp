#include "platform/host/keyboard.h"

#include <cstring>

#include "platform/host/cp437.h"

namespace {

// PC scan codes.
const u8 ScanEsc = 0x01, ScanBackspace = 0x0E, ScanTab = 0x0F, ScanEnter = 0x1C;
const u8 ScanF1 = 59, ScanAltF1 = 104, ScanAlt1 = 120;
const u8 ScanHome = 71, ScanUp = 72, ScanPgUp = 73, ScanLeft = 75, ScanRight = 77, ScanEnd = 79, ScanDown = 80,
         ScanPgDn = 81, ScanIns = 82, ScanDel = 83;
// Scan codes of the letter keys A to Z.
const u8 LetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                           0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

int Word(u8 scan, u8 ch) { return (scan << 8) | ch; }

// A pasted picture of a control code (a heart is code 3, a note 13): on a
// PC only the control keys give those codes, and the program would take
// the heart for Ctrl-C and the note for Enter. It comes as the character
// 7Fh instead, which no dialog takes and no key word below it acts on.
const int PastedControlPicture = 0x7F;
int Extended(u8 scan) { return scan << 8; }

int FunctionKey(int number, bool alt) {
    return Extended(static_cast<u8>((alt ? ScanAltF1 : ScanF1) + number - 1));
}

// Cursor keys by the final letter of a CSI or SS3 sequence; 0 for none.
int CursorKey(char final) {
    switch (final) {
        case 'A': return Extended(ScanUp);
        case 'B': return Extended(ScanDown);
        case 'C': return Extended(ScanRight);
        case 'D': return Extended(ScanLeft);
        case 'H': return Extended(ScanHome);
        case 'F': return Extended(ScanEnd);
        case 'P': case 'Q': case 'R': case 'S': return FunctionKey(final - 'P' + 1, false);
        default: return 0;
    }
}

// The numbers of "ESC [ n ; m ~" style keys.
int TildeKey(int n, bool alt) {
    switch (n) {
        case 1: case 7: return Extended(ScanHome);
        case 2: return Extended(ScanIns);
        case 3: return Extended(ScanDel);
        case 4: case 8: return Extended(ScanEnd);
        case 5: return Extended(ScanPgUp);
        case 6: return Extended(ScanPgDn);
        case 11: case 12: case 13: case 14: case 15: return FunctionKey(n - 10, alt);
        case 17: case 18: case 19: case 20: case 21: return FunctionKey(n - 11, alt);
        default: return 0;
    }
}

int PlainByte(u8 byte) {
    // A line feed is Enter too: a terminal sends it for keypad Enter outside
    // the keypad's application mode (tmux does), and no terminal key sends
    // it for what a PC calls Ctrl+Enter.
    if (byte == 13 || byte == 10) return Word(ScanEnter, 13);
    if (byte == 8 || byte == 127) return Word(ScanBackspace, 8);
    if (byte == 9) return Word(ScanTab, 9);
    if (byte == 0) return Extended(3);  // Ctrl-@
    if (byte >= 1 && byte <= 26) return Word(LetterScan[byte - 1], byte);
    if (byte >= 'a' && byte <= 'z') return Word(LetterScan[byte - 'a'], byte);
    if (byte >= 'A' && byte <= 'Z') return Word(LetterScan[byte - 'A'], byte);
    return Word(0, byte);
}

// No key number is larger; longer numbers are held at this value rather
// than overflow.
const int LargestParameter = 9999;

// Decodes a whole escape sequence (starting with ESC); -2 while incomplete,
// 0 for a sequence that is complete but means no PC key.
int EscapeSequence(const u8* bytes, int length) {
    if (length < 2) return -2;
    u8 second = bytes[1];
    if (second == '[' || second == 'O') {
        if (length == 2) return -2;
        if (second == '[' && bytes[2] == '[') {  // Linux console F1-F5: ESC [ [ A
            if (length == 3) return -2;
            return bytes[3] >= 'A' && bytes[3] <= 'E' ? FunctionKey(bytes[3] - 'A' + 1, false) : 0;
        }
        int params[4] = {0, 0, 0, 0};
        int count = 0;
        bool foreign = false;  // private parameters: mouse and other reports
        for (int i = 2; i < length; ++i) {
            u8 b = bytes[i];
            if (b >= '0' && b <= '9') {
                if (count == 0) count = 1;
                if (count <= 4) {
                    int& param = params[count - 1];
                    param = param > LargestParameter / 10 ? LargestParameter : param * 10 + (b - '0');
                    if (param > LargestParameter) param = LargestParameter;
                }
            } else if (b == ';') {
                count = count == 0 ? 2 : count + 1;
            } else if (b >= 0x20 && b <= 0x3F) {
                foreign = true;
            } else if (b >= 0x40 && b <= 0x7E) {
                if (i != length - 1 || foreign) return 0;
                if (second == 'O' && b == 'M') return Word(ScanEnter, 13);  // keypad Enter
                int modifier = count >= 2 ? params[1] : (second == 'O' ? params[0] : 0);
                bool alt = modifier >= 2 && ((modifier - 1) & 2) != 0;
                if (b == '~') return TildeKey(params[0], alt);
                if (b >= 'P' && b <= 'S') return FunctionKey(b - 'P' + 1, alt);
                return CursorKey(static_cast<char>(b));
            } else {
                return 0;
            }
        }
        return length >= 31 ? 0 : -2;
    }
    // Alt with a letter or digit.
    if (second >= 'a' && second <= 'z') return Extended(LetterScan[second - 'a']);
    if (second >= 'A' && second <= 'Z') return Extended(LetterScan[second - 'A']);
    if (second >= '1' && second <= '9') return Extended(static_cast<u8>(ScanAlt1 + second - '1'));
    if (second == '0') return Extended(static_cast<u8>(ScanAlt1 + 9));
    return 0;
}

void Emit(int key, std::vector<int>& keys) {
    if (key != 0) keys.push_back(key);
}

}  // namespace

void DecodeByte(KeyDecoder& decoder, u8 byte, std::vector<int>& keys) {
    if (decoder.Utf8Left > 0) {
        if (byte >= decoder.Utf8Low && byte <= decoder.Utf8High) {
            decoder.Utf8Low = 0x80;
            decoder.Utf8High = 0xBF;
            decoder.Utf8Code = (decoder.Utf8Code << 6) | (byte & 0x3F);
            if (--decoder.Utf8Left == 0) {
                int code = UnicodeToCp437(decoder.Utf8Code);
                if (code > 0 && code < 0x20) code = PastedControlPicture;
                if (code > 0) keys.push_back(Word(0, static_cast<u8>(code)));
            }
            return;
        }
        // A broken or ill-formed character: drop it, take this byte afresh.
        decoder.Utf8Left = 0;
    }
    if (decoder.Length > 0) {
        if (byte < 0x20 || byte == 0x7F) {
            // A control byte ends what came before: after a lone ESC that was
            // the Esc key; a broken sequence is dropped. The byte itself is
            // then taken afresh.
            if (decoder.Length == 1) keys.push_back(Word(ScanEsc, 27));
            decoder.Length = 0;
        } else {
            decoder.Pending[decoder.Length++] = byte;
            int length = decoder.Length;
            int key = std::strlen(reinterpret_cast<const char*>(decoder.KeypadEnter)) == static_cast<size_t>(length) &&
                              std::memcmp(decoder.Pending, decoder.KeypadEnter, length) == 0
                          ? Word(ScanEnter, 13)
                          : EscapeSequence(decoder.Pending, length);
            if (key == -2 && decoder.Length < static_cast<int>(sizeof decoder.Pending)) return;
            decoder.Length = 0;
            Emit(key < 0 ? 0 : key, keys);
            return;
        }
    }
    if (byte == 27) {
        decoder.Pending[0] = byte;
        decoder.Length = 1;
    } else if (byte == 3) {
        keys.push_back(BreakKey);
    } else if (byte == 26) {
        keys.push_back(SuspendKey);
    } else if (int more = Utf8Lead(byte, decoder.Utf8Low, decoder.Utf8High)) {
        decoder.Utf8Left = more;
        decoder.Utf8Code = byte & (0x7F >> (more + 1));
    } else if (byte < 0x80) {
        keys.push_back(PlainByte(byte));
    }
}

void DecodeTimeout(KeyDecoder& decoder, int quietMs, std::vector<int>& keys) {
    if (quietMs < decoder.EscapeWaitMs) return;
    if (decoder.Length == 1) keys.push_back(Word(ScanEsc, 27));
    decoder.Length = 0;
}

bool DecoderWaiting(const KeyDecoder& decoder) { return decoder.Length > 0; }

void DropPendingBytes(KeyDecoder& decoder) {
    decoder.Length = 0;
    decoder.Utf8Left = 0;
    decoder.Utf8Low = 0x80;
    decoder.Utf8High = 0xBF;
}

void SetKeypadEnter(KeyDecoder& decoder, const char* kent) {
    size_t length = kent ? std::strlen(kent) : 0;
    if (length < 2 || length >= sizeof decoder.KeypadEnter || kent[0] != 27) return;
    std::memcpy(decoder.KeypadEnter, kent, length + 1);
}
