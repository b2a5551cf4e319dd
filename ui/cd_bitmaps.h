// The three 18 x 18 CD images in X bitmap layout. No X here.
#pragma once

#include <cstdint>
#include <vector>

constexpr int cdBitmapWidth = 18;
constexpr int cdBitmapHeight = 18;
constexpr int cdBitmapBytes = 54;  // 18 rows of 3 bytes, least significant bit leftmost

extern const unsigned char cdfull_bits[cdBitmapBytes];
extern const unsigned char cdempty_bits[cdBitmapBytes];
extern const unsigned char cdbroken_bits[cdBitmapBytes];

// An image as the desktop's icon property holds it: its width and height, then a pixel a
// value, rows top to bottom, as alpha, red, green and blue bytes from the most significant:
// a 1-bit opaque black, a 0-bit transparent.
std::vector<std::uint32_t> cdIconArgb(const unsigned char (&bits)[cdBitmapBytes]);
