#include "platform/host/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

// Feeds bytes; '|' in the text stands for a pause long enough to end an Esc.
std::vector<int> Decode(const std::string& bytes) {
    KeyDecoder decoder;
    std::vector<int> keys;
    for (char ch : bytes) {
        if (ch == '|')
            DecodeTimeout(decoder, 1000, keys);
        else
            DecodeByte(decoder, static_cast<u8>(ch), keys);
    }
    DecodeTimeout(decoder, 1000, keys);
    return keys;
}

int Ext(int scan) { return scan << 8; }

TEST(KeyDecoder, TerminalBytesBecomePcKeyWords) {
    struct Case {
        const char* What;
        std::string bytes;
        std::vector<int> keys;
    };
    const Case cases[] = {
        {"letter", "e", {0x1265}},
        {"Enter", "\r", {0x1C0D}},
        // Keypad Enter: a line feed outside the keypad's application mode
        // (tmux), ESC O M in it.
        {"Enter as a line feed", "\n", {0x1C0D}},
        {"keypad Enter, application mode", "\x1bOM", {0x1C0D}},
        {"Backspace (DEL)", "\x7f", {0x0E08}},
        {"Backspace (BS)", "\b", {0x0E08}},
        {"Tab", "\t", {0x0F09}},
        {"Esc alone", "\x1b", {0x011B}},
        {"Esc twice", "\x1b\x1b", {0x011B, 0x011B}},
        {"Esc then a letter later", "\x1b|e", {0x011B, 0x1265}},
        {"Ctrl-C is Ctrl-Break", "\x03", {BreakKey}},
        {"Ctrl-Z suspends", "\x1a", {SuspendKey}},
        {"Up", "\x1b[A", {Ext(72)}},
        {"Up, application mode", "\x1bOA", {Ext(72)}},
        {"Left Right Down", "\x1b[D\x1b[C\x1b[B", {Ext(75), Ext(77), Ext(80)}},
        {"Home End", "\x1b[H\x1b[F", {Ext(71), Ext(79)}},
        {"Home End, vt style", "\x1b[1~\x1b[4~", {Ext(71), Ext(79)}},
        {"Ins Del PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {Ext(82), Ext(83), Ext(73), Ext(81)}},
        {"F1 F4", "\x1bOP\x1bOS", {Ext(59), Ext(62)}},
        {"F5 F6 F10", "\x1b[15~\x1b[17~\x1b[21~", {Ext(63), Ext(64), Ext(68)}},
        {"F1, Linux console", "\x1b[[A", {Ext(59)}},
        {"Alt+F1", "\x1b[1;3P", {Ext(104)}},
        {"Alt+F10", "\x1b[21;3~", {Ext(113)}},
        {"Alt+F5", "\x1b[15;3~", {Ext(108)}},
        // xterm's modifier is 1 + (1 Shift, 2 Alt, 4 Ctrl): Alt with others
        // is still Alt; Shift or Ctrl alone leave the plain key.
        {"Shift+Alt+F1", "\x1b[1;4P", {Ext(104)}},
        {"Ctrl+Alt+F5", "\x1b[15;7~", {Ext(108)}},
        {"Ctrl+Shift+Alt+F10", "\x1b[21;8~", {Ext(113)}},
        {"Shift+F1", "\x1b[1;2P", {Ext(59)}},
        {"Ctrl+F5", "\x1b[15;5~", {Ext(63)}},
        {"Alt+e", "\x1b" "e", {Ext(0x12)}},
        {"Alt+1", "\x1b" "1", {Ext(120)}},
        {"UTF-8 with a code page 437 form", "\xc3\xa4", {0x84}},
        {"UTF-8 shade", "\xe2\x96\x92", {177}},
        // Pictures of control codes are characters a user may paste, never
        // the control keys: the heart (3) no Ctrl-C, the note (13) no
        // Enter, the inverse bullet (8) no Backspace.
        {"pasted heart", "\xe2\x99\xa5", {0x7F}},
        {"pasted note", "\xe2\x99\xaa", {0x7F}},
        {"pasted inverse bullet", "\xe2\x97\x98", {0x7F}},
        {"pasted smiley then a letter", "\xe2\x98\xba" "a", {0x7F, 0x1E61}},
        {"UTF-8 without one is ignored", "\xe2\x82\xac" "a", {0x1E61}},
        // Only well-formed UTF-8 is a character: overlong forms, surrogates
        // and values above U+10FFFF are no key, and the byte after them is
        // taken afresh.
        {"overlong form of U+00F1", "\xe0\x82\xb1" "a", {0x1E61}},
        {"overlong form of A", "\xe0\x81\x81" "a", {0x1E61}},
        {"overlong two bytes", "\xc1\x81" "a", {0x1E61}},
        {"overlong four bytes", "\xf0\x80\x81\x81" "a", {0x1E61}},
        {"surrogate", "\xed\xa0\x80" "a", {0x1E61}},
        {"above U+10FFFF", "\xf4\x90\x80\x80" "a", {0x1E61}},
        {"lead byte F5", "\xf5\x80\x80\x80" "a", {0x1E61}},
        {"two-byte form next to an ill-formed one", "\xe0\x82\xc3\xa4", {0x84}},
        {"unknown sequence is ignored", "\x1b[99xa", {0x1E61}},
        {"mouse-like sequence is ignored", "\x1b[<0;1;2Mb", {0x3062}},
        // 2^32 + 15: a number that wrapped round would read as F5.
        {"a number too long for any key is no key", "\x1b[4294967311~a", {0x1E61}},
        {"leading zeros of a long number still count", "\x1b[000000000000000000015~", {Ext(63)}},
    };
    ForEachCase(cases, [](const Case& c) { EXPECT_EQ(Decode(c.bytes), c.keys); });
}

// An Esc, silence, then e: Alt+e while the silence is shorter than the
// decoder's 50 ms, Esc and then e from 50 ms on.
TEST(KeyDecoder, EscFollowedBySilenceIsTheEscKeyFrom50Milliseconds) {
    struct Case {
        int quietMs;
        std::vector<int> keys;
    };
    const Case cases[] = {
        {0, {Ext(0x12)}},
        {49, {Ext(0x12)}},
        {50, {0x011B, 0x1265}},
        {51, {0x011B, 0x1265}},
    };
    ForEachCase(cases, [&](const Case& c) {
        KeyDecoder decoder;
        std::vector<int> keys;
        DecodeByte(decoder, 0x1b, keys);
        DecodeTimeout(decoder, c.quietMs, keys);
        EXPECT_EQ(DecoderWaiting(decoder), c.quietMs < 50) << c.quietMs << " ms";
        DecodeByte(decoder, 'e', keys);
        EXPECT_EQ(keys, c.keys) << c.quietMs << " ms";
    });
}

// A terminal whose terminfo names another sequence for keypad Enter (kent):
// that is Enter too, and what it would otherwise mean is not.
TEST(KeyDecoder, KeypadEnterOfTheTerminalsTerminfoIsEnter) {
    struct Case {
        const char* kent;
        std::string bytes;
        std::vector<int> keys;
    };
    const Case cases[] = {
        {"\x1b[M", "\x1b[Ma", {0x1C0D, 0x1E61}},
        {"\x1b[13~", "\x1b[13~", {0x1C0D}},
        {"\x1bOM", "\x1bOM", {0x1C0D}},
        // No escape sequence, or none at all: ESC O M stays Enter.
        {"\r", "\x1bOM\r", {0x1C0D, 0x1C0D}},
        {nullptr, "\x1bOM", {0x1C0D}},
    };
    ForEachCase(cases, [](const Case& c) {
        KeyDecoder decoder;
        SetKeypadEnter(decoder, c.kent);
        std::vector<int> keys;
        for (char ch : c.bytes) DecodeByte(decoder, static_cast<u8>(ch), keys);
        DecodeTimeout(decoder, 1000, keys);
        EXPECT_EQ(keys, c.keys) << (c.kent ? c.kent + 1 : "none");
    });
}

TEST(KeyDecoder, SequenceSplitAcrossReadsWaitsForTheRest) {
    KeyDecoder decoder;
    std::vector<int> keys;
    DecodeByte(decoder, 0x1b, keys);
    DecodeByte(decoder, '[', keys);
    EXPECT_TRUE(DecoderWaiting(decoder));
    EXPECT_TRUE(keys.empty());
    DecodeByte(decoder, 'A', keys);
    EXPECT_EQ(keys, std::vector<int>{Ext(72)});
    EXPECT_FALSE(DecoderWaiting(decoder));
}

}  // namespace
