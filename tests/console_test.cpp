#include "platform/console.h"

#include "platform/host/video_memory.h"
#include "tests/harness.h"

namespace {

TEST(Attribute, ForegroundAndBackgroundBits) {
    struct Case {
        u8 start;
        bool foreground;
        u8 colour;
        u8 expected;
    };
    const Case cases[] = {
        {0x07, true, 14, 0x0E},   // only the foreground bits change
        {0x47, true, 1, 0x41},    // background kept
        {0xC7, true, 2, 0x42},    // blink dropped by a plain foreground
        {0x07, true, 16, 0x80},   // from 16: blink plus the low four bits
        {0x07, true, 17, 0x81},
        {0x47, true, 30, 0xCE},   // 30 = yellow blinking
        {0x0E, false, 4, 0x4E},   // red background, foreground kept
        {0x8E, false, 7, 0xFE},   // blink kept by a background change
        {0x7E, false, 8, 0x0E},   // 8 comes out black
        {0x1E, false, 15, 0x7E},  // only three background bits
    };
    ForEachCase(cases, [&](const Case& c) {
        CurrentAttr = c.start;
        if (c.foreground)
            SetForeground(c.colour);
        else
            SetBackground(c.colour);
        EXPECT_EQ(CurrentAttr, c.expected) << "start " << int(c.start) << (c.foreground ? " fg " : " bg ")
                                           << int(c.colour);
    });
}

TEST(Console, WritingColumn80MovesToTheNextRowAtOnce) {
    RunProgram([] {
        MoveCursor(79, 3);
        WriteText(Lit("ab"));
        EXPECT_EQ(CursorRow(), 4);
        EXPECT_EQ(CursorColumn(), 1);
        WriteChar('c');
    });
    EXPECT_EQ(RowText(3, 79, 80), "ab");
    EXPECT_EQ(RowText(4, 1, 1), "c");
}

TEST(Console, BottomRightCellScrollsWithNewRowInCurrentColours) {
    RunProgram([] {
        MoveCursor(1, 1);
        WriteText(Lit("top"));
        MoveCursor(1, 25);
        WriteText(Lit("last"));
        CurrentAttr = 0x1E;
        MoveCursor(80, 25);
        WriteChar('x');
        EXPECT_EQ(CursorRow(), 25);
        EXPECT_EQ(CursorColumn(), 1);
    });
    EXPECT_EQ(RowText(1, 1, 3), "   ");  // "top" scrolled off
    EXPECT_EQ(RowText(24, 1, 4), "last");
    EXPECT_EQ(RowText(24, 80, 80), "x");
    EXPECT_EQ(RowText(25), std::string(80, ' '));
    EXPECT_EQ(FgRow(25), std::string(80, 'E'));
    EXPECT_EQ(BgRow(25), std::string(80, '1'));
}

TEST(Console, WriteInPlaceHoldsTheCursorInTheBottomRightCellOnly) {
    RunProgram([] {
        MoveCursor(1, 1);
        WriteText(Lit("top"));
        MoveCursor(78, 24);
        WriteText(Lit("abcd"), true);  // wraps as usual from row 24
        EXPECT_EQ(CursorRow(), 25);
        EXPECT_EQ(CursorColumn(), 2);
        MoveCursor(79, 25);
        WriteText(Lit("yz"), true);
        EXPECT_EQ(CursorRow(), 25);
        EXPECT_EQ(CursorColumn(), 80);
    });
    EXPECT_EQ(RowText(1, 1, 3), "top");  // nothing scrolled
    EXPECT_EQ(ScreenText(24, 25, 75, 80),
              "   abc\n"
              "    yz\n");
    EXPECT_EQ(RowText(25, 1, 2), "d ");
}

TEST(Console, NewLineOnTheBottomRowScrolls) {
    RunProgram([] {
        MoveCursor(5, 25);
        WriteText(Lit("z"));
        NewLine();
        EXPECT_EQ(CursorRow(), 25);
        EXPECT_EQ(CursorColumn(), 1);
    });
    EXPECT_EQ(RowText(24, 5, 5), "z");
}

TEST(Console, MoveCursorIgnoresPositionsOffTheScreen) {
    struct Case {
        u8 column, row;
    };
    const Case outside[] = {{0, 5}, {81, 5}, {10, 0}, {10, 26}, {255, 255}};
    ForEachCase(outside, [&](const Case& c) {
        RunProgram([&] {
            MoveCursor(7, 9);
            MoveCursor(c.column, c.row);
            EXPECT_EQ(CursorColumn(), 7) << int(c.column) << "," << int(c.row);
            EXPECT_EQ(CursorRow(), 9) << int(c.column) << "," << int(c.row);
        });
    });
    RunProgram([] {
        MoveCursor(80, 25);
        EXPECT_EQ(CursorColumn(), 80);
        EXPECT_EQ(CursorRow(), 25);
    });
}

TEST(Console, ModesGiveTheRowsOfTheAdapter) {
    struct Case {
        Adapter adapter;
        u16 mode;
        int rows;
    };
    const Case cases[] = {{Adapter::Vga, TextMode8x8Font, 50}, {Adapter::Ega, TextMode8x8Font, 43},
                          {Adapter::Cga, TextMode8x8Font, 25}, {Adapter::Vga, TextMode, 25}};
    ForEachCase(cases, [&](const Case& c) {
        RunProgram(
            [&] {
                SetTextMode(c.mode);
                EXPECT_EQ(ScreenRows(), c.rows);
                MoveCursor(1, static_cast<u8>(c.rows));
                EXPECT_EQ(CursorRow(), c.rows);
                MoveCursor(1, static_cast<u8>(c.rows + 1));
                EXPECT_EQ(CursorRow(), c.rows);
            },
            {}, c.adapter);
    });
}

TEST(Console, ClearScreenFillsWithCurrentColoursAndHomesTheCursor) {
    RunProgram([] {
        SetTextMode(TextMode8x8Font);
        MoveCursor(10, 10);
        WriteText(Lit("junk"));
        CurrentAttr = 0x4E;
        ClearScreen();
        EXPECT_EQ(CursorColumn(), 1);
        EXPECT_EQ(CursorRow(), 1);
    });
    for (int row : {1, 10, 50}) {
        EXPECT_EQ(RowText(row), std::string(80, ' '));
        EXPECT_EQ(BgRow(row), std::string(80, '4'));
    }
}

TEST(Keys, KeyWithoutCharacterGivesZeroThenScanCode) {
    std::vector<int> got;
    RunResult result = RunProgram(
        [&] {
            for (int i = 0; i < 4; ++i) got.push_back(NextKey());
        },
        {'a', Ext(72), 0x1C0D});
    EXPECT_EQ(got, (std::vector<int>{'a', 0, 72, 13}));
    EXPECT_FALSE(result.RanOutOfKeys);
}

TEST(Keys, UpperCaseOnlyChangesLetters) {
    const char* from = "az AZ09\\_.{`";
    const char* to = "AZ AZ09\\_.{`";
    for (int i = 0; from[i]; ++i) EXPECT_EQ(UpperCase(from[i]), to[i]) << from[i];
    EXPECT_EQ(UpperCase(static_cast<char>(0xE4)), static_cast<char>(0xE4));
}

TEST(CtrlBreak, NextKeyDropsTypedKeysWritesCaretCAndEndsWith255) {
    bool after = false;
    RunResult result = RunProgram(
        [&] {
            MoveCursor(5, 7);
            WriteText(Lit("ask"));
            NextKey();
            NextKey();
            after = true;
        },
        {'x', Break, 'y', 'z'});
    EXPECT_EQ(result.ExitCode, 255);
    EXPECT_FALSE(after);
    EXPECT_EQ(result.KeysLeft, 0u);  // typed-ahead keys were dropped
    EXPECT_EQ(RowText(7, 5, 10), "ask^C ");
}

TEST(CtrlBreak, BreakBetweenKeysTakesEffectAtTheNextWrite) {
    RunResult result = RunProgram([] {
        MoveCursor(1, 3);
        PressBreak();
        WriteText(Lit("hello"));
    });
    EXPECT_EQ(result.ExitCode, 255);
    EXPECT_EQ(RowText(3, 1, 6), "^C    ");
    EXPECT_EQ(RowText(4, 1, 1), " ");
}

TEST(CtrlBreak, BreakAfterTheLastWriteStillEndsWith255) {
    RunResult result = RunProgram([] { PressBreak(); });
    EXPECT_EQ(result.ExitCode, 255);
    EXPECT_EQ(RowText(1, 1, 2), "^C");
}

TEST(Harness, ScriptThatRunsDryEndsTheRunVisibly) {
    RunResult result = RunProgram([] { NextKey(); }, {});
    EXPECT_TRUE(result.RanOutOfKeys);
    EXPECT_EQ(result.ExitCode, -1);
}

}  // namespace
