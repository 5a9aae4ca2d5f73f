#include "tests/screen_image.h"

#include <gif_lib.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/console.h"
#include "tests/harness.h"

namespace {

const char* Hex = "0123456789ABCDEF";

// A rectangle of the picture, one colour digit a pixel, one line a row.
std::string Block(const Picture& picture, int left, int top, int width, int height) {
    std::string text;
    for (int y = top; y < top + height; ++y) {
        for (int x = left; x < left + width; ++x) text += Hex[picture.Pixels[y * picture.Width + x]];
        text += '\n';
    }
    return text;
}

HostScreen BlankScreen(u8 rows) {
    HostScreen screen;
    for (int i = 0; i < MaxScreenRows * 80; ++i) {
        screen.Cells[i * 2] = ' ';
        screen.Cells[i * 2 + 1] = 0x07;
    }
    screen.Rows = rows;
    screen.Mode = TextMode8x8Font;
    screen.CursorColumn = 80;
    screen.CursorRow = 1;
    return screen;
}

void Put(HostScreen& screen, int column, int row, u8 ch, u8 attr) {
    screen.Cells[((row - 1) * 80 + column - 1) * 2] = ch;
    screen.Cells[((row - 1) * 80 + column - 1) * 2 + 1] = attr;
}

class ScreenImage : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(LoadPcFont(PcFontPath, Font, error)) << error;
    }
    PcFont Font;
};

const std::string YellowAOnBlue =
    "11EEE111\n"
    "1EE1EE11\n"
    "EE111EE1\n"
    "EEEEEEE1\n"
    "EE111EE1\n"
    "EE111EE1\n"
    "EE111EE1\n"
    "11111111\n";

TEST_F(ScreenImage, CellsAreGlyphsInTheirColoursAndTheCursorIsAnUnderline) {
    HostScreen screen = BlankScreen(50);
    Put(screen, 3, 2, 'A', 0x1E);
    Put(screen, 4, 2, 'A', 0x9E);  // blink bit set: drawn steady, same background
    Put(screen, 80, 50, 177, 0x71);
    Put(screen, 5, 2, ' ', 0x4E);
    screen.CursorColumn = 5;
    screen.CursorRow = 2;
    Picture picture = DrawScreen(screen, Font);
    ASSERT_EQ(picture.Width, 640);
    ASSERT_EQ(picture.Height, 400);
    EXPECT_EQ(Block(picture, 16, 8, 8, 8), YellowAOnBlue);
    EXPECT_EQ(Block(picture, 24, 8, 8, 8), YellowAOnBlue);
    EXPECT_EQ(Block(picture, 632, 392, 8, 8),
              "71717171\n17171717\n71717171\n17171717\n71717171\n17171717\n71717171\n17171717\n");
    EXPECT_EQ(Block(picture, 32, 8, 8, 8),
              "44444444\n44444444\n44444444\n44444444\n44444444\n44444444\nEEEEEEEE\nEEEEEEEE\n");
    // Column 80 of row 1 no longer holds the cursor: a plain blank.
    EXPECT_EQ(Block(picture, 632, 0, 8, 8), Repeat("00000000\n", 8));
}

TEST_F(ScreenImage, RowsGiveTheAdaptersLines) {
    // 25 rows: every line twice. 43 rows: EGA's last 6 lines stay black.
    HostScreen screen = BlankScreen(25);
    Put(screen, 1, 1, 'A', 0x1E);
    Picture picture = DrawScreen(screen, Font);
    EXPECT_EQ(picture.Height, 400);
    EXPECT_EQ(Block(picture, 0, 0, 8, 4), "11EEE111\n11EEE111\n1EE1EE11\n1EE1EE11\n");
    EXPECT_EQ(Block(picture, 0, 14, 8, 2), "11111111\n11111111\n");

    screen = BlankScreen(43);
    for (int column = 1; column <= 80; ++column) Put(screen, column, 43, ' ', 0x70);
    picture = DrawScreen(screen, Font);
    EXPECT_EQ(picture.Height, 350);
    EXPECT_EQ(Block(picture, 0, 342, 4, 4), "7777\n7777\n0000\n0000\n");
    EXPECT_EQ(Block(picture, 636, 346, 4, 4), "0000\n0000\n0000\n0000\n");
}

// The PNG decodes to the same colours, and holds no chunk that could vary
// between machines or runs (time, text, gamma of the writer's system).
TEST_F(ScreenImage, PngHoldsThePictureAndNothingElse) {
    HostScreen screen = BlankScreen(43);
    Put(screen, 3, 2, 'A', 0x1E);
    Put(screen, 80, 43, 177, 0x4F);
    Picture picture = DrawScreen(screen, Font);
    std::vector<u8> png = EncodePng(picture);
    ASSERT_FALSE(png.empty());

    std::string chunks;
    for (size_t at = 8; at + 8 <= png.size();) {
        size_t length = (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
        std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
        if (chunks.size() < 5 || chunks.substr(chunks.size() - 5) != type + " ") chunks += type + " ";
        at += 12 + length;
    }
    EXPECT_EQ(chunks, "IHDR PLTE IDAT IEND ");

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
    image.format = PNG_FORMAT_RGB;
    ASSERT_EQ(image.width, 640u);
    ASSERT_EQ(image.height, 350u);
    std::vector<u8> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    size_t wrong = 0;
    for (size_t i = 0; i < picture.Pixels.size(); ++i)
        if (std::memcmp(&rgb[i * 3], TextPalette[picture.Pixels[i]], 3) != 0) ++wrong;
    EXPECT_EQ(wrong, 0u);
    // Yellow and light grey as the PC shows them.
    EXPECT_EQ(std::vector<u8>(&rgb[(9 * 640 + 18) * 3], &rgb[(9 * 640 + 18) * 3 + 3]), (std::vector<u8>{0xFF, 0xFF, 0x55}));
    EXPECT_EQ(std::vector<u8>(TextPalette[7], TextPalette[7] + 3), (std::vector<u8>{0xAA, 0xAA, 0xAA}));
}

struct GifReader {
    const std::vector<u8>* Bytes;
    size_t At;
};

int ReadGif(GifFileType* gif, GifByteType* into, int length) {
    auto* reader = static_cast<GifReader*>(gif->UserData);
    int left = static_cast<int>(reader->Bytes->size() - reader->At);
    if (length > left) length = left;
    std::memcpy(into, reader->Bytes->data() + reader->At, length);
    reader->At += length;
    return length;
}

// A screen that did not change lengthens the frame before it; a change
// sends only its rectangle; the animation loops.
TEST_F(ScreenImage, GifSendsChangesWithTheirTimes) {
    HostScreen screen = BlankScreen(50);
    Put(screen, 3, 2, 'A', 0x1E);
    Picture first = DrawScreen(screen, Font);
    Put(screen, 10, 5, ' ', 0x40);
    Put(screen, 12, 6, ' ', 0x20);
    Picture second = DrawScreen(screen, Font);
    std::vector<u8> bytes = EncodeGif({{first, 1000}, {first, 500}, {second, 700}});
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");

    GifReader reader{&bytes, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, ReadGif, &error);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    ASSERT_EQ(gif->ImageCount, 2);
    const SavedImage& full = gif->SavedImages[0];
    EXPECT_EQ(full.ImageDesc.Width, 640);
    EXPECT_EQ(full.ImageDesc.Height, 400);
    EXPECT_TRUE(std::equal(first.Pixels.begin(), first.Pixels.end(), full.RasterBits));
    const SavedImage& change = gif->SavedImages[1];
    EXPECT_EQ(change.ImageDesc.Left, 72);
    EXPECT_EQ(change.ImageDesc.Top, 32);
    EXPECT_EQ(change.ImageDesc.Width, 24);
    EXPECT_EQ(change.ImageDesc.Height, 16);
    EXPECT_EQ(change.RasterBits[0], 4);
    EXPECT_EQ(change.RasterBits[24 * 16 - 1], 2);
    GraphicsControlBlock control;
    ASSERT_EQ(DGifSavedExtensionToGCB(gif, 0, &control), GIF_OK);
    EXPECT_EQ(control.DelayTime, 150);
    ASSERT_EQ(DGifSavedExtensionToGCB(gif, 1, &control), GIF_OK);
    EXPECT_EQ(control.DelayTime, 70);
    bool loops = false;
    for (int i = 0; i < full.ExtensionBlockCount; ++i)
        if (full.ExtensionBlocks[i].ByteCount == 11 &&
            std::memcmp(full.ExtensionBlocks[i].Bytes, "NETSCAPE2.0", 11) == 0)
            loops = true;
    EXPECT_TRUE(loops);
    DGifCloseFile(gif, &error);
}

TEST(PcFontFile, UnusableFilesGiveOneClearError) {
    char pattern[] = "/tmp/font-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0600), 0);
    std::ofstream(root + "/text") << "not a font\n";
    struct Case {
        std::string file;
        const char* error;
    };
    const Case cases[] = {
        {root + "/missing", "No such file"},
        {root + "/fifo", "not a regular file"},  // and does not wait for a writer
        {root + "/text", "not a PSF1 font"},
        {root, "not a regular file"},
    };
    for (const Case& c : cases) {
        PcFont font;
        std::string error;
        EXPECT_FALSE(LoadPcFont(c.file.c_str(), font, error)) << c.file;
        EXPECT_NE(error.find(c.file + ": " + c.error), std::string::npos) << error;
    }
    std::error_code error;
    std::filesystem::remove_all(root, error);
    EXPECT_FALSE(error) << root << ": " << error.message();
}

}  // namespace
