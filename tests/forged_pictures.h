// Pictures whose headers claim more than their files hold, and large real
// pictures written row by row (so that making them costs the test no
// memory of their size).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <jpeglib.h>
#include <png.h>

#include "model/text.h"

namespace fixture {

inline std::uint32_t crc32Of(const unsigned char* p, size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

inline void putBig32(model::Bytes* out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void pngChunk(model::Bytes* out, const char* type, const model::Bytes& data) {
  putBig32(out, static_cast<std::uint32_t>(data.size()));
  model::Bytes typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  out->insert(out->end(), typed.begin(), typed.end());
  putBig32(out, crc32Of(typed.data(), typed.size()));
}

// A PNG of a header and one byte of rows (69 bytes): its
// claim of width x height RGBA pixels is all there is.
inline model::Bytes forgedPng(std::uint32_t width, std::uint32_t height) {
  model::Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  model::Bytes ihdr;
  putBig32(&ihdr, width);
  putBig32(&ihdr, height);
  for (std::uint8_t b : {8, 6, 0, 0, 0}) ihdr.push_back(b);
  pngChunk(&out, "IHDR", ihdr);
  // The rows: one byte, where the header asks for height rows of 4 x width.
  pngChunk(&out, "IDAT", {0x78, 0x01, 0x01, 0x01, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0x01, 0x00, 0x01});
  pngChunk(&out, "IEND", {});
  return out;
}

// Writes a width x height JPEG (baseline or progressive) of a colour ramp
// with some texture, a row at a time; to a file, or to memory when path is
// empty (then returned).
inline model::Bytes writeJpegRows(const std::string& path, int width, int height,
                                  bool progressive) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* mem = nullptr;
  unsigned long memSize = 0;
  std::FILE* f = nullptr;
  if (path.empty()) {
    jpeg_mem_dest(&cinfo, &mem, &memSize);
  } else {
    f = std::fopen(path.c_str(), "wb");
    if (!f) return {};
    jpeg_stdio_dest(&cinfo, f);
  }
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 85, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(width) * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    const unsigned y = cinfo.next_scanline;
    for (int x = 0; x < width; ++x) {
      row[size_t(x) * 3] = JSAMPLE(x * 255 / width);
      row[size_t(x) * 3 + 1] = JSAMPLE(y * 255 / unsigned(height));
      row[size_t(x) * 3 + 2] = JSAMPLE(((x / 7) ^ (y / 5)) & 0xFF);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  model::Bytes out;
  if (f) {
    std::fclose(f);
    out = {1};
  } else {
    out.assign(mem, mem + memSize);
    std::free(mem);
  }
  return out;
}

// A JPEG made at 64 x 64 whose frame header then claims width x height: the
// data ends long before the picture the header claims.
inline model::Bytes forgedJpeg(std::uint16_t width, std::uint16_t height, bool progressive) {
  model::Bytes out = writeJpegRows("", 64, 64, progressive);
  for (size_t i = 2; i + 8 < out.size(); ++i) {
    if (out[i] == 0xFF && (out[i + 1] == 0xC0 || out[i + 1] == 0xC2)) {
      out[i + 5] = static_cast<std::uint8_t>(height >> 8);
      out[i + 6] = static_cast<std::uint8_t>(height & 0xFF);
      out[i + 7] = static_cast<std::uint8_t>(width >> 8);
      out[i + 8] = static_cast<std::uint8_t>(width & 0xFF);
      break;
    }
  }
  return out;
}

// Writes a width x height RGB PNG of noise and ramps a row at a time; false
// on failure.
inline bool writePngRows(const std::string& path, int width, int height) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<size_t>(width) * 3);
  std::uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      row[size_t(x) * 3] = png_byte(x * 255 / width);
      row[size_t(x) * 3 + 1] = png_byte(y * 255 / height);
      row[size_t(x) * 3 + 2] = png_byte(seed >> 24);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

// Runs fn in a child process (whose memory does not count as this one's):
// a progressive JPEG's encoder holds the whole picture. True when fn did.
inline bool inChildProcess(const std::function<bool()>& fn) {
  const pid_t pid = fork();
  if (pid == 0) _exit(fn() ? 0 : 1);
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

}  // namespace fixture
