#include "tests/screen_image.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>

#include "platform/host/cp437.h"

const char* const PcFontPath = "/usr/share/consolefonts/Uni2-VGA8.psf.gz";

namespace {

const int CellLines = 8;
const int CursorFirstLine = 6;
const size_t MaxFontBytes = 1 << 20;

// The whole decompressed file; a FIFO or device is refused before reading.
bool ReadGzipFile(const char* path, std::vector<u8>& data, std::string& error) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::string(path) + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        error = std::string(path) + ": not a regular file";
        return false;
    }
    gzFile gz = gzdopen(fd, "rb");
    if (!gz) {
        close(fd);
        error = std::string(path) + ": cannot be read";
        return false;
    }
    u8 buffer[16384];
    int got;
    while ((got = gzread(gz, buffer, sizeof buffer)) > 0 && data.size() <= MaxFontBytes)
        data.insert(data.end(), buffer, buffer + got);
    gzclose(gz);
    if (got < 0 || data.size() > MaxFontBytes) {
        error = std::string(path) + ": not a gzip file of a console font";
        return false;
    }
    return true;
}

}  // namespace

bool LoadPcFont(const char* path, PcFont& font, std::string& error) {
    std::vector<u8> data;
    if (!ReadGzipFile(path, data, error)) return false;
    if (data.size() < 4 || data[0] != 0x36 || data[1] != 0x04) {
        error = std::string(path) + ": not a PSF1 font";
        return false;
    }
    const u8 mode = data[2];
    const size_t glyphs = (mode & 1) ? 512 : 256;
    const size_t table = 4 + glyphs * CellLines;
    if (data[3] != CellLines || !(mode & 6) || data.size() < table) {
        error = std::string(path) + ": not an 8-line font with a Unicode table";
        return false;
    }

    // Each glyph's entry lists its code points and ends with FFFF; an FFFE
    // starts sequences of combining characters, which a single code page
    // character never needs. The first glyph listed for a code point wins.
    std::vector<int> glyphOf(0x10000, -1);
    size_t glyph = 0;
    bool sequences = false;
    for (size_t at = table; glyph < glyphs && at + 1 < data.size(); at += 2) {
        unsigned code = data[at] | (data[at + 1] << 8);
        if (code == 0xFFFF) {
            ++glyph;
            sequences = false;
        } else if (code == 0xFFFE) {
            sequences = true;
        } else if (!sequences && glyphOf[code] < 0) {
            glyphOf[code] = static_cast<int>(glyph);
        }
    }

    for (int ch = 0; ch < 256; ++ch) {
        std::memset(font.Glyphs[ch], 0, CellLines);
        // Character 0 is a blank cell on the PC.
        if (ch == 0) continue;
        char32_t code = Cp437ToUnicode[ch];
        int found = code < 0x10000 ? glyphOf[code] : -1;
        if (found < 0) found = glyphOf[0xFFFD];
        if (found >= 0) std::memcpy(font.Glyphs[ch], &data[4 + found * CellLines], CellLines);
    }
    return true;
}

Picture DrawScreen(const HostScreen& screen, const PcFont& font) {
    const int rows = screen.Rows;
    const int scale = rows == 25 ? 2 : 1;
    Picture picture;
    picture.Width = 80 * 8;
    // EGA's 43 rows use 344 of its 350 lines; the rest stays black.
    picture.Height = rows == 43 ? 350 : rows * CellLines * scale;
    picture.Pixels.assign(static_cast<size_t>(picture.Width) * picture.Height, 0);
    for (int row = 1; row <= rows; ++row)
        for (int column = 1; column <= 80; ++column) {
            const u8* cell = &screen.Cells[((row - 1) * 80 + column - 1) * 2];
            const u8 fg = cell[1] & 15;
            const u8 bg = (cell[1] >> 4) & 7;
            const bool cursor = row == screen.CursorRow && column == screen.CursorColumn;
            for (int line = 0; line < CellLines; ++line) {
                u8 bits = font.Glyphs[cell[0]][line];
                if (cursor && line >= CursorFirstLine) bits = 0xFF;
                for (int copy = 0; copy < scale; ++copy) {
                    int y = ((row - 1) * CellLines + line) * scale + copy;
                    u8* out = &picture.Pixels[static_cast<size_t>(y) * picture.Width + (column - 1) * 8];
                    for (int x = 0; x < 8; ++x) out[x] = (bits & (0x80 >> x)) ? fg : bg;
                }
            }
        }
    return picture;
}

namespace {

void AppendPng(png_structp png, png_bytep bytes, png_size_t length) {
    auto* out = static_cast<std::vector<u8>*>(png_get_io_ptr(png));
    out->insert(out->end(), bytes, bytes + length);
}

void FlushPng(png_structp) {}

}  // namespace

std::vector<u8> EncodePng(const Picture& picture) {
    std::vector<u8> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return out;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        out.clear();
        return out;
    }
    png_set_write_fn(png, &out, AppendPng, FlushPng);
    png_set_IHDR(png, info, picture.Width, picture.Height, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[16];
    for (int i = 0; i < 16; ++i) palette[i] = {TextPalette[i][0], TextPalette[i][1], TextPalette[i][2]};
    png_set_PLTE(png, info, palette, 16);
    // Every setting zlib's output depends on is fixed here rather than left
    // to the library's defaults.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 9);
    png_set_compression_mem_level(png, 8);
    png_set_compression_window_bits(png, 15);
    png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
    png_write_info(png, info);
    png_set_packing(png);  // one byte a pixel in, two pixels a byte out
    for (int y = 0; y < picture.Height; ++y)
        png_write_row(png, &picture.Pixels[static_cast<size_t>(y) * picture.Width]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

namespace {

int AppendGif(GifFileType* gif, const GifByteType* bytes, int length) {
    auto* out = static_cast<std::vector<u8>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + length);
    return length;
}

struct Rectangle {
    int Left, Top, Width, Height;
};

// The smallest rectangle holding every pixel that differs; 0 wide if none.
Rectangle Changed(const Picture& before, const Picture& after) {
    int left = after.Width, right = -1, top = after.Height, bottom = -1;
    for (int y = 0; y < after.Height; ++y)
        for (int x = 0; x < after.Width; ++x) {
            size_t at = static_cast<size_t>(y) * after.Width + x;
            if (before.Pixels[at] == after.Pixels[at]) continue;
            if (x < left) left = x;
            if (x > right) right = x;
            if (y < top) top = y;
            if (y > bottom) bottom = y;
        }
    if (right < 0) return {0, 0, 0, 0};
    return {left, top, right - left + 1, bottom - top + 1};
}

bool PutFrame(GifFileType* gif, const Picture& image, Rectangle area, int milliseconds) {
    GraphicsControlBlock control;
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = static_cast<int>(std::min(65535, (milliseconds + 5) / 10));
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) != GIF_OK) return false;
    if (EGifPutImageDesc(gif, area.Left, area.Top, area.Width, area.Height, false, nullptr) != GIF_OK) return false;
    std::vector<GifPixelType> line(area.Width);
    for (int y = area.Top; y < area.Top + area.Height; ++y) {
        const u8* from = &image.Pixels[static_cast<size_t>(y) * image.Width + area.Left];
        line.assign(from, from + area.Width);
        if (EGifPutLine(gif, line.data(), area.Width) != GIF_OK) return false;
    }
    return true;
}

}  // namespace

std::vector<u8> EncodeGif(const std::vector<Frame>& frames) {
    std::vector<u8> out;
    if (frames.empty()) return out;
    const Picture& first = frames[0].Image;
    for (const Frame& frame : frames)
        if (frame.Image.Width != first.Width || frame.Image.Height != first.Height) return out;

    // A frame that shows nothing new only lengthens the one before it.
    std::vector<std::pair<size_t, int>> shown;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (i > 0 && frames[i].Image.Pixels == frames[shown.back().first].Image.Pixels)
            shown.back().second += frames[i].Milliseconds;
        else
            shown.push_back({i, frames[i].Milliseconds});
    }

    int error = 0;
    GifFileType* gif = EGifOpen(&out, AppendGif, &error);
    if (!gif) return out;
    GifColorType colours[16];
    for (int i = 0; i < 16; ++i) colours[i] = {TextPalette[i][0], TextPalette[i][1], TextPalette[i][2]};
    ColorMapObject* map = GifMakeMapObject(16, colours);
    EGifSetGifVersion(gif, true);
    static const GifByteType Netscape[] = "NETSCAPE2.0";
    static const GifByteType LoopForever[] = {1, 0, 0};
    bool ok = map && EGifPutScreenDesc(gif, first.Width, first.Height, 4, 0, map) == GIF_OK &&
              EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
              EGifPutExtensionBlock(gif, 11, Netscape) == GIF_OK &&
              EGifPutExtensionBlock(gif, 3, LoopForever) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
    for (size_t i = 0; ok && i < shown.size(); ++i) {
        const Picture& image = frames[shown[i].first].Image;
        Rectangle area = i == 0 ? Rectangle{0, 0, image.Width, image.Height}
                                : Changed(frames[shown[i - 1].first].Image, image);
        ok = PutFrame(gif, image, area, shown[i].second);
    }
    if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
    GifFreeMapObject(map);
    if (!ok) out.clear();
    return out;
}
