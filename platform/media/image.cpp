// JPEG through libjpeg (decompress and compress in memory) and PNG through
// libpng's simplified interface. Corrupt or truncated data never aborts: it
// gives an invalid image.
#include "platform/media/image.h"

#include "platform/base/files.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

namespace image {

namespace {

// The working memory libjpeg may take besides the picture it gives: a
// progressive JPEG keeps every coefficient of the whole picture, at its full
// size whatever the scale it is decoded at.
constexpr long kJpegWorkBytes = 128L * 1024 * 1024;

bool isJpeg(const Bytes& b) {
  return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

bool isPng(const Bytes& b) {
  static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return b.size() >= 8 && std::memcmp(b.data(), sig, 8) == 0;
}

bool withinLimits(long long w, long long h) {
  return w > 0 && h > 0 && w <= kMaxDecodedSide && h <= kMaxDecodedSide &&
         w * h <= kMaxDecodedPixels;
}

long long reduced(long long side, int denominator) {
  return (side + denominator - 1) / denominator;
}

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  bool truncated = false;
};

void jpegFail(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  std::longjmp(err->jump, 1);
}

// Warnings are not printed. Running out of data, or coming to a marker while
// the picture still needs data (a header that claims more than the file
// holds), is remembered: libjpeg then pads the picture with grey, which is a
// damaged file, not a picture.
void jpegMessage(j_common_ptr cinfo, int level) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  if (level < 0 &&
      (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HIT_MARKER))
    err->truncated = true;
}

void jpegSilence(j_common_ptr) {}

// Decodes the header only (fit 0 x 0 and headerOnly) or the picture reduced
// for showing at fitW x fitH.
Image decodeJpeg(const Bytes& bytes, int fitW, int fitH, bool headerOnly) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegFail;
  err.mgr.emit_message = jpegMessage;
  err.mgr.output_message = jpegSilence;
  // Everything the jump may skip lives outside this frame's registers.
  Image* volatile out = new Image;
  JSAMPLE* volatile row = nullptr;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    delete[] row;
    delete out;
    return Image{};
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = kJpegWorkBytes;
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK)
    jpegFail(reinterpret_cast<j_common_ptr>(&cinfo));
  if (headerOnly) {
    out->width = static_cast<int>(cinfo.image_width);
    out->height = static_cast<int>(cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    Image result = std::move(*out);
    delete out;
    return result;
  }
  cinfo.out_color_space = JCS_RGB;
  cinfo.scale_num = 1;
  cinfo.scale_denom = static_cast<unsigned>(reductionFor(
      static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height), fitW, fitH));
  // The size to be allocated is known before anything is.
  jpeg_calc_output_dimensions(&cinfo);
  const long long w = cinfo.output_width, h = cinfo.output_height;
  if (!withinLimits(w, h) || cinfo.output_components != 3)
    jpegFail(reinterpret_cast<j_common_ptr>(&cinfo));
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_width != w || cinfo.output_height != h)
    jpegFail(reinterpret_cast<j_common_ptr>(&cinfo));
  out->width = static_cast<int>(w);
  out->height = static_cast<int>(h);
  // Rows are added as they are decoded, and the decode stops at the first
  // row that runs out of data: a header that claims more than the file
  // holds costs only the rows the file has.
  out->pixels.reserve(static_cast<size_t>(w * h));
  row = new JSAMPLE[static_cast<size_t>(w) * 3];
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {row};
    if (jpeg_read_scanlines(&cinfo, rows, 1) != 1 || err.truncated)
      jpegFail(reinterpret_cast<j_common_ptr>(&cinfo));
    for (long long x = 0; x < w; ++x) {
      const JSAMPLE* p = row + x * 3;
      out->pixels.push_back(0xFF000000u | (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) |
                            p[2]);
    }
  }
  if (err.truncated) jpegFail(reinterpret_cast<j_common_ptr>(&cinfo));
  jpeg_finish_decompress(&cinfo);
  if (err.truncated) jpegFail(reinterpret_cast<j_common_ptr>(&cinfo));
  jpeg_destroy_decompress(&cinfo);
  delete[] row;
  Image result = std::move(*out);
  delete out;
  return result;
}

// Each pixel of the result averages the d x d pixels it stands for (fewer at
// the right and bottom edges).
Image averagedDown(const std::uint32_t* src, int w, int h, int d) {
  Image out;
  out.width = static_cast<int>(reduced(w, d));
  out.height = static_cast<int>(reduced(h, d));
  out.pixels.resize(size_t(out.width) * size_t(out.height));
  for (int oy = 0; oy < out.height; ++oy) {
    const int y0 = oy * d, y1 = std::min(h, y0 + d);
    for (int ox = 0; ox < out.width; ++ox) {
      const int x0 = ox * d, x1 = std::min(w, x0 + d);
      std::uint32_t sum[4] = {0, 0, 0, 0};
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
          const std::uint32_t p = src[size_t(y) * size_t(w) + size_t(x)];
          for (int c = 0; c < 4; ++c) sum[c] += (p >> (8 * c)) & 0xFF;
        }
      const std::uint32_t n = std::uint32_t((y1 - y0) * (x1 - x0));
      std::uint32_t p = 0;
      for (int c = 0; c < 4; ++c) p |= ((sum[c] + n / 2) / n) << (8 * c);
      out.pixels[size_t(oy) * size_t(out.width) + size_t(ox)] = p;
    }
  }
  return out;
}

Image decodePng(const Bytes& bytes, int fitW, int fitH, bool headerOnly) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return Image{};
  const long long w = png.width, h = png.height;
  if (headerOnly) {
    png_image_free(&png);
    Image out;
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    return out;
  }
  // libpng decodes a picture at its own size only: the header decides
  // before the rows are allocated.
  if (!withinLimits(w, h)) {
    png_image_free(&png);
    return Image{};
  }
  // 0xAARRGGBB words in this machine's byte order.
  png.format = std::endian::native == std::endian::little ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
  // Left uninitialised: a file that ends early never touches most of it.
  std::unique_ptr<std::uint32_t[]> buf(new (std::nothrow) std::uint32_t[size_t(w * h)]);
  if (!buf) {
    png_image_free(&png);
    return Image{};
  }
  if (!png_image_finish_read(&png, nullptr, buf.get(), 0, nullptr)) {
    png_image_free(&png);
    return Image{};
  }
  const int d = reductionFor(static_cast<int>(w), static_cast<int>(h), fitW, fitH);
  if (d > 1) return averagedDown(buf.get(), static_cast<int>(w), static_cast<int>(h), d);
  Image out;
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);
  out.pixels.assign(buf.get(), buf.get() + w * h);
  return out;
}

}  // namespace

int reductionFor(int width, int height, int shownWidth, int shownHeight) {
  int d = 1;
  while (d < 8 && reduced(width, d * 2) >= shownWidth && reduced(height, d * 2) >= shownHeight &&
         (shownWidth > 0 || shownHeight > 0))
    d *= 2;
  return d;
}

Image decode(const Bytes& bytes, int shownWidth, int shownHeight) {
  if (isJpeg(bytes)) return decodeJpeg(bytes, shownWidth, shownHeight, false);
  if (isPng(bytes)) return decodePng(bytes, shownWidth, shownHeight, false);
  return Image{};
}

bool headerSize(const Bytes& bytes, int* width, int* height) {
  Image img;
  if (isJpeg(bytes))
    img = decodeJpeg(bytes, 0, 0, true);
  else if (isPng(bytes))
    img = decodePng(bytes, 0, 0, true);
  if (width) *width = img.valid() ? img.width : 0;
  if (height) *height = img.valid() ? img.height : 0;
  return img.valid();
}

Bytes encodeJpeg(const Image& img, int quality) {
  if (!img.valid() || img.pixels.size() != size_t(img.width) * size_t(img.height)) return {};
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegFail;
  err.mgr.output_message = jpegSilence;
  // The output buffer is malloc'ed by libjpeg; it lives on the heap behind a
  // pointer set before setjmp so that a failure can still free it.
  struct Dest {
    unsigned char* buf = nullptr;
    unsigned long size = 0;
  };
  std::unique_ptr<Dest> destOwner(new Dest);
  Dest* const dest = destOwner.get();
  std::vector<JSAMPLE> row(size_t(img.width) * 3);
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(dest->buf);
    return {};
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &dest->buf, &dest->size);
  cinfo.image_width = static_cast<JDIMENSION>(img.width);
  cinfo.image_height = static_cast<JDIMENSION>(img.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality < 1 ? 1 : quality > 100 ? 100 : quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    const std::uint32_t* src = img.pixels.data() + size_t(cinfo.next_scanline) * size_t(img.width);
    for (int x = 0; x < img.width; ++x) {
      row[size_t(x) * 3] = JSAMPLE((src[x] >> 16) & 0xFF);
      row[size_t(x) * 3 + 1] = JSAMPLE((src[x] >> 8) & 0xFF);
      row[size_t(x) * 3 + 2] = JSAMPLE(src[x] & 0xFF);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  Bytes out(dest->buf, dest->buf + dest->size);
  jpeg_destroy_compress(&cinfo);
  std::free(dest->buf);
  return out;
}

Bytes encodePng(const Image& img) {
  if (!img.valid() || img.pixels.size() != size_t(img.width) * size_t(img.height)) return {};
  std::vector<png_byte> rgba(img.pixels.size() * 4);
  for (size_t i = 0; i < img.pixels.size(); ++i) {
    const std::uint32_t p = img.pixels[i];
    rgba[i * 4] = png_byte((p >> 16) & 0xFF);
    rgba[i * 4 + 1] = png_byte((p >> 8) & 0xFF);
    rgba[i * 4 + 2] = png_byte(p & 0xFF);
    rgba[i * 4 + 3] = png_byte(p >> 24);
  }
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(img.width);
  png.height = static_cast<png_uint_32>(img.height);
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, rgba.data(), 0, nullptr)) return {};
  Bytes out(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

Bytes readFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  // Read in place at the file's size, so that a large picture is not copied
  // while the bytes grow; what a growing file has beyond it comes after.
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  Bytes out(ec ? 0 : static_cast<size_t>(size));
  out.resize(std::fread(out.data(), 1, out.size(), f));
  unsigned char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return {};
  return out;
}

bool writeFile(const std::string& path, const Bytes& bytes) {
  return files::replaceFile(path, std::string(bytes.begin(), bytes.end())) ==
         files::ReplaceResult::Done;
}

}  // namespace image
