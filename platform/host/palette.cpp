#include "platform/host/palette.h"

const u8 TextPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

namespace {

// The red, green and blue of xterm colour 16 to 255: a 6x6x6 cube with
// these levels, then 24 greys from 8 in steps of 10.
void XtermColour(int index, int rgb[3]) {
    static const int Levels[6] = {0, 95, 135, 175, 215, 255};
    if (index >= 232) {
        rgb[0] = rgb[1] = rgb[2] = 8 + 10 * (index - 232);
        return;
    }
    index -= 16;
    rgb[0] = Levels[index / 36];
    rgb[1] = Levels[index / 6 % 6];
    rgb[2] = Levels[index % 6];
}

}  // namespace

int NearestXtermColour(u8 red, u8 green, u8 blue) {
    int best = 16;
    long bestDistance = -1;
    for (int index = 16; index < 256; ++index) {
        int rgb[3];
        XtermColour(index, rgb);
        long distance = 0;
        for (int part = 0; part < 3; ++part) {
            long d = rgb[part] - (part == 0 ? red : part == 1 ? green : blue);
            distance += d * d;
        }
        if (bestDistance < 0 || distance < bestDistance) {
            best = index;
            bestDistance = distance;
        }
    }
    return best;
}
