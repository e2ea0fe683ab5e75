// Pictures: JPEG decoded with libjpeg, PNG with libpng's simplified reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/text.h"

namespace image {

using model::Bytes;

// A decoded picture: 32-bit rows, 0xAARRGGBB per pixel.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  bool valid() const { return width > 0 && height > 0; }
};

// The largest picture decoded, whatever its file claims: the pixels of an
// 8K screen, and no side longer than 16384.
constexpr int kMaxDecodedSide = 16384;
constexpr long long kMaxDecodedPixels = 7680LL * 4320;

// The scale a picture of width x height is decoded at when it is shown at
// shownWidth x shownHeight: the smallest of 1/1, 1/2, 1/4 and 1/8 that still
// covers the shown size both ways (a shown side of 0 asks nothing of that
// side). Returns the denominator; the decoded size is each side divided by it,
// rounded up.
int reductionFor(int width, int height, int shownWidth, int shownHeight);

// Decodes JPEG or PNG bytes (recognised by their signature) for showing at
// shownWidth x shownHeight (0 x 0: the picture's own size), reduced by
// reductionFor: a JPEG through libjpeg's scaled decode, a PNG averaged down
// after decoding. An invalid image when the bytes are neither, cannot be
// decoded, or would decode beyond kMaxDecodedSide or kMaxDecodedPixels
// (checked from the header before anything is allocated).
Image decode(const Bytes& bytes, int shownWidth = 0, int shownHeight = 0);

// Width and height as the header of JPEG or PNG bytes states them, without
// decoding the picture; false (and 0 x 0) when there is no such header.
bool headerSize(const Bytes& bytes, int* width, int* height);

// Encodes 24-bit RGB as JPEG (the preparation and artwork tools).
Bytes encodeJpeg(const Image& img, int quality);
// Encodes as PNG with alpha (the artwork tool).
Bytes encodePng(const Image& img);

// Whole-file read into bytes (empty when unreadable) and write (the file
// replaced whole, never through a symbolic link; false on failure, and an
// earlier file of that name is then left as it was).
Bytes readFile(const std::string& path);
bool writeFile(const std::string& path, const Bytes& bytes);

}  // namespace image
