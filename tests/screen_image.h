// Pictures of the emulated PC screen as a colour text mode shows it: every
// cell an 8-by-8 glyph in the 16-colour text palette, 80 cells across 640
// pixels. Stills go to PNG, a run key by key to an animated GIF. The encoders
// use fixed settings and write no time or other varying metadata, so the
// same cells always give the same bytes.
#pragma once
#include <string>
#include <vector>

#include "platform/host/palette.h"
#include "platform/host/video_memory.h"

// Debian's console-setup-linux installs this 8-by-8 VGA font; it covers code
// page 437 all but a few symbols the installer never shows.
extern const char* const PcFontPath;

// Glyphs in code page 437 order, one byte a scan line, bit 7 the left pixel.
struct PcFont {
    u8 Glyphs[256][8];
};

// Reads a gzip-compressed PSF1 font of 8-line glyphs with a Unicode table and
// picks each code page 437 character through that table. A character the
// font lacks is drawn with its replacement glyph (U+FFFD).
bool LoadPcFont(const char* path, PcFont& font, std::string& error);


// One byte a pixel, each a text colour number 0-15.
struct Picture {
    int Width = 0;
    int Height = 0;
    std::vector<u8> Pixels;
};

// 50 rows fill 640x400 and 43 rows the top of EGA's 640x350. 25 rows are
// 640x200 with every line doubled, 640x400 as well. Attribute bit 7 (blink)
// is drawn in its visible phase: the background is always bits 4-6. The
// cursor is the BIOS's underline on lines 6 and 7 of its cell, in that
// cell's foreground colour.
Picture DrawScreen(const HostScreen& screen, const PcFont& font);

// A 4-bit palette PNG; empty if libpng failed.
std::vector<u8> EncodePng(const Picture& picture);

struct Frame {
    Picture Image;
    int Milliseconds;  // how long it stays
};

// A GIF that loops forever; each frame after the first holds only the
// rectangle that changed. All frames must be the same size. Empty on failure.
std::vector<u8> EncodeGif(const std::vector<Frame>& frames);
