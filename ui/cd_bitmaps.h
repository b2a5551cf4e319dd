// The three 18 x 18 CD images in X bitmap layout. No X here.
#pragma once

constexpr int cdBitmapWidth = 18;
constexpr int cdBitmapHeight = 18;
constexpr int cdBitmapBytes = 54;  // 18 rows of 3 bytes, least significant bit leftmost

extern const unsigned char cdfull_bits[cdBitmapBytes];
extern const unsigned char cdempty_bits[cdBitmapBytes];
extern const unsigned char cdbroken_bits[cdBitmapBytes];
