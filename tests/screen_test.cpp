#include "platform/console.h"
#include "platform/host/video_memory.h"
#include "screen/draw.h"
#include "tests/harness.h"

namespace {

const std::string Blanks80(80, ' ');

TEST(Centring, ColumnIsHalfTheSpareWidthWithoutPlusOne) {
    struct Case {
        std::string text;
        int column;  // where the cursor ends up (it starts at 5)
    };
    const Case cases[] = {
        {"MORVEL-INSTALLATION", 30}, {"abc", 38}, {"", 40}, {std::string(78, 'x'), 1},
        {std::string(79, 'x'), 5},   // column 0: the cursor stays
        {std::string(80, 'x'), 5},   // column 0
        {std::string(81, 'x'), 5},   // wraps round to far beyond 80
        {std::string(255, 'x'), 5},
    };
    ForEachCase(cases, [&](const Case& c) {
        RunProgram([&] {
            ShortText text;
            SetText(text, TextView{c.text.data(), static_cast<u8>(c.text.size())});
            MoveCursor(5, 9);
            CenterCursor(text, 9);
            EXPECT_EQ(CursorColumn(), c.column) << c.text.size() << " characters";
        });
    });
}

TEST(Centring, FullWidthTextIsWrittenFromTheCursor) {
    RunProgram([] {
        BuildShadeLine();
        MoveCursor(1, 4);
        WriteCentered(ShadeLine);
        EXPECT_EQ(CursorRow(), 5);
        EXPECT_EQ(CursorColumn(), 1);
    });
    EXPECT_EQ(RowText(4), Repeat(Shade, 80));
}

// Columns 22 to 57 of rows 15 to 19: the red box in columns 23 to 55, its
// shadow in blue on black one column right and one row down. The box's
// blanks are yellow, so that the cursor, drawn in its cell's foreground,
// shows on them.
TEST(Boxes, WorkedExample33WideAtRow15) {
    RunProgram([] {
        BuildShadeLine();
        CurrentAttr = 0x71;
        DrawBox(15, 33, 3, 4);
        EXPECT_EQ(CurrentAttr, 0x4E);  // yellow on the box colour
    });
    EXPECT_EQ(ScreenText(15, 19, 22, 57),
              "                                    \n"
              "                                  ▒ \n"
              "                                  ▒ \n"
              "  ▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒ \n"
              "                                    \n");
    EXPECT_EQ(ScreenColours(15, 19, 22, 57),
              "7EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE77 044444444444444444444444444444444400\n"
              "7EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE17 044444444444444444444444444444444400\n"
              "7EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE17 044444444444444444444444444444444400\n"
              "771111111111111111111111111111111117 000000000000000000000000000000000000\n"
              "777777777777777777777777777777777777 000000000000000000000000000000000000\n");
}

TEST(Boxes, HeightOneHasOnlyTheBottomShadow) {
    RunProgram([] {
        BuildShadeLine();
        DrawBox(10, 10, 1, 2);
    });
    EXPECT_EQ(ScreenText(10, 11, 34, 46),
              "             \n"
              "  ▒▒▒▒▒▒▒▒▒▒ \n");
    EXPECT_EQ(ScreenColours(10, 11, 34, 46),
              "7EEEEEEEEEE77 0222222222200\n"
              "7711111111117 0000000000000\n");
}

TEST(Background, FillRowsPaintsCountPlusOneRows) {
    RunProgram([] {
        SetTextMode(TextMode8x8Font);
        BuildShadeLine();
        FillRows(15, 13);
        EXPECT_EQ(CurrentAttr, 0x7E);  // yellow on light grey
    });
    EXPECT_EQ(RowText(14), Blanks80);
    for (int row = 15; row <= 28; ++row) {
        EXPECT_EQ(RowText(row), Repeat(Shade, 80)) << row;
        EXPECT_EQ(FgRow(row) + BgRow(row), std::string(80, '1') + std::string(80, '7')) << row;
    }
    EXPECT_EQ(RowText(29), Blanks80);
}

TEST(StatusRow, MessageInCallersForegroundOverGreyBarAndColoursKept) {
    RunProgram([] {
        SetTextMode(TextMode8x8Font);
        Form = TallForm;
        CurrentAttr = 0x14;  // red on blue
        ShowStatus(Lit("PLEASE"));
        EXPECT_EQ(CurrentAttr, 0x14);
    });
    EXPECT_EQ(RowText(43), std::string(36, ' ') + "PLEASE" + std::string(38, ' '));
    EXPECT_EQ(FgRow(43), std::string(80, '4'));
    EXPECT_EQ(BgRow(43), std::string(80, '7'));
}

TEST(StatusRow, BlankLineClearsTheBar) {
    RunProgram([] {
        SetTextMode(TextMode8x8Font);
        Form = TallForm;
        ShowStatus(Lit("SOMETHING"));
        BuildBlankLine();
        ShowStatus(BlankLine);
    });
    EXPECT_EQ(RowText(43), Blanks80);
    EXPECT_EQ(BgRow(43), std::string(80, '7'));
}

std::string TitleRow() { return std::string(29, ' ') + "MORVEL-INSTALLATION" + std::string(32, ' '); }

TEST(MainScreen, FiftyRows) {
    RunProgram(DrawMainScreen);
    EXPECT_EQ(Screen.Rows, 50);
    EXPECT_EQ(RowText(1), TitleRow());
    EXPECT_EQ(FgRow(1), std::string(80, 'E'));
    EXPECT_EQ(BgRow(1), std::string(80, '7'));
    for (int row = 2; row <= 42; ++row) {
        EXPECT_EQ(RowText(row), Repeat(Shade, 80)) << row;
        EXPECT_EQ(FgRow(row), std::string(80, '1')) << row;
        EXPECT_EQ(BgRow(row), std::string(80, '7')) << row;
    }
    EXPECT_EQ(RowText(43), Blanks80);
    EXPECT_EQ(BgRow(43), std::string(80, '7'));
    for (int row = 44; row <= 50; ++row) {
        EXPECT_EQ(RowText(row), Blanks80) << row;
        EXPECT_EQ(BgRow(row), std::string(80, '0')) << row;
    }
    EXPECT_EQ(CurrentAttr & 0x7F, 0x7E);
}

// The 50-row form with every later status message: what rows 1 to 43 show
// must be the same on 43 rows, where the status row is the bottom row.
void FormWithStatusMessages() {
    DrawMainScreen();
    ShowStatus(Lit("HELLO"));
    BuildBlankLine();
    ShowStatus(BlankLine);
    ShowStatus(Lit("LAST"));
}

TEST(MainScreen, FortyThreeRowsKeepTheWholeFormInPlace) {
    RunProgram(DrawMainScreen, {}, Adapter::Ega);
    EXPECT_EQ(Screen.Rows, 43);
    // Writing the status bar's last cell, the bottom-right one, scrolled
    // nothing: the title is still on row 1.
    EXPECT_EQ(RowText(1), TitleRow());
    EXPECT_EQ(FgRow(1) + BgRow(1), std::string(80, 'E') + std::string(80, '7'));
    for (int row = 2; row <= 42; ++row) {
        EXPECT_EQ(RowText(row), Repeat(Shade, 80)) << row;
        EXPECT_EQ(FgRow(row) + BgRow(row), std::string(80, '1') + std::string(80, '7')) << row;
    }
    EXPECT_EQ(RowText(43), Blanks80);
    EXPECT_EQ(BgRow(43), std::string(80, '7'));
    EXPECT_EQ(Screen.CursorRow, 43);
    EXPECT_EQ(Screen.CursorColumn, 80);

    RunProgram(FormWithStatusMessages, {}, Adapter::Ega);
    const HostScreen ega = Screen;
    RunProgram(FormWithStatusMessages);
    EXPECT_EQ(RowText(1), TitleRow());
    EXPECT_EQ(RowText(43), std::string(37, ' ') + "LAST" + std::string(39, ' '));
    for (int i = 0; i < 43 * 160; ++i) ASSERT_EQ(ega.Cells[i], Screen.Cells[i]) << "row " << i / 160 + 1;
}

// Without the 8-by-8 font (CGA) the screen keeps 25 rows, and the whole form
// is placed on them: title on row 1, background on rows 2 to 24, the status
// row on the bottom row, written in place like the 43-row one.
TEST(MainScreen, TwentyFiveRowsHoldTheWholeForm) {
    RunProgram(FormWithStatusMessages, {}, Adapter::Cga);
    EXPECT_EQ(Screen.Rows, 25);
    EXPECT_EQ(RowText(1), TitleRow());
    EXPECT_EQ(FgRow(1) + BgRow(1), std::string(80, 'E') + std::string(80, '7'));
    for (int row = 2; row <= 24; ++row) {
        EXPECT_EQ(RowText(row), Repeat(Shade, 80)) << row;
        EXPECT_EQ(FgRow(row) + BgRow(row), std::string(80, '1') + std::string(80, '7')) << row;
    }
    EXPECT_EQ(RowText(25), std::string(37, ' ') + "LAST" + std::string(39, ' '));
    EXPECT_EQ(BgRow(25), std::string(80, '7'));
}

}  // namespace
