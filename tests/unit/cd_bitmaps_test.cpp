// The three CD images, decoded from their bytes and compared with their pictures.
#include <gtest/gtest.h>

#include "ui/cd_bitmaps.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Picture = std::array<const char *, cdBitmapHeight>;  // "#" a 1-bit, "." a 0-bit

// A filled disc with a hole in the middle.
const Picture cdfull = {
    "..................",
    "......#######.....",
    ".....#########....",
    "....###########...",
    "...#############..",
    "..###############.",
    "..###############.",
    "..######...######.",
    "..######...######.",
    "..######...######.",
    "..###############.",
    "..###############.",
    "...#############..",
    "....###########...",
    ".....#########....",
    "......#######.....",
    "..................",
    "..................",
};

// A ring with a small filled centre.
const Picture cdempty = {
    "..................",
    "......#######.....",
    ".....#.......#....",
    "....#.........#...",
    "...#...........#..",
    "..#.............#.",
    "..#.....###.....#.",
    "..#....#####....#.",
    "..#....#####....#.",
    "..#....#####....#.",
    "..#.....###.....#.",
    "..#.............#.",
    "...#...........#..",
    "....#.........#...",
    ".....#.......#....",
    "......#######.....",
    "..................",
    "..................",
};

// A filled disc crossed by a zig-zag.
const Picture cdbroken = {
    "..................",
    ".....#######......",
    "....#######.#.....",
    "...#######.###....",
    "..#######.#####...",
    ".#######.#######..",
    ".######..#######..",
    ".#####...#######..",
    ".######...######..",
    ".#######...#####..",
    ".########.######..",
    ".#######.#######..",
    "..#####.#######...",
    "...###.#######....",
    "....#.#######.....",
    ".....#######......",
    "..................",
    "..................",
};

constexpr int bytesPerRow = (cdBitmapWidth + 7) / 8;

// X bitmap layout: rows top to bottom, the least significant bit of a byte leftmost.
std::string decodeRow(const unsigned char *bits, int row)
{
    std::string line;
    for (int x = 0; x < cdBitmapWidth; ++x)
        line += (bits[row * bytesPerRow + x / 8] >> (x % 8)) & 1 ? '#' : '.';
    return line;
}

TEST(CdBitmaps, BytesShowTheirPictures)
{
    static_assert(cdBitmapBytes == cdBitmapHeight * bytesPerRow);
    struct {
        const char *name;
        const unsigned char *bits;
        const Picture &picture;
    } images[] = {
        {"cdfull_bits", cdfull_bits, cdfull},
        {"cdempty_bits", cdempty_bits, cdempty},
        {"cdbroken_bits", cdbroken_bits, cdbroken},
    };
    for (const auto &image : images) {
        for (int row = 0; row < cdBitmapHeight; ++row) {
            ASSERT_EQ(std::string(image.picture[row]).size(), static_cast<std::size_t>(cdBitmapWidth));
            EXPECT_EQ(decodeRow(image.bits, row), image.picture[row]) << image.name << " row " << row;
            // The padding past pixel 17 is always clear.
            EXPECT_EQ(image.bits[row * bytesPerRow + 2] & 0xfc, 0) << image.name << " row " << row;
        }
    }
}

// The window's icon for the desktop: the loaded CD, its disc opaque black and the rest,
// the hole included, see-through.
TEST(CdBitmaps, TheIconOfTheDesktopIsTheLoadedCdInBlackOnNothing)
{
    std::vector<std::uint32_t> icon = cdIconArgb(cdfull_bits);
    ASSERT_EQ(icon.size(), 2u + cdBitmapWidth * cdBitmapHeight);
    EXPECT_EQ(icon[0], 18u);
    EXPECT_EQ(icon[1], 18u);
    for (int row = 0; row < cdBitmapHeight; ++row) {
        std::string shown;
        for (int x = 0; x < cdBitmapWidth; ++x) {
            std::uint32_t pixel = icon[2 + row * cdBitmapWidth + x];
            shown += pixel == 0xff000000u ? '#' : pixel == 0u ? '.' : '?';
        }
        EXPECT_EQ(shown, cdfull[row]) << "row " << row;
    }
}

}  // namespace
