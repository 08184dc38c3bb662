// Small picture files whose headers declare far more than they hold (the
// shapes of "image bombs"), and a large but real PNG, made in the test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace pv::engine::testing {

// A 16x16 JPEG written by libjpeg (progressive: its default script of ten
// scans), its frame header then made to declare width x height. A few
// hundred bytes; the declared picture's coefficients would take gigabytes.
std::string jpeg_declaring(int width, int height, bool progressive);

// A PNG (8-bit RGBA) declaring width x height with a few rows of data.
std::string png_declaring(std::uint32_t width, std::uint32_t height, bool interlaced);

// A GIF declaring a canvas and a first frame of width x height with a few
// bytes of data.
std::string gif_declaring(int width, int height);

// A HEIC written by ImageMagick, each of its image size boxes ("ispe") made
// to declare width x height. Empty when it could not be made.
std::string heic_declaring(std::uint32_t width, std::uint32_t height);

// A real PNG of width x height (8-bit RGB, a gradient), written row by row.
void write_large_png(const std::filesystem::path& path, int width, int height);

void write_bytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace pv::engine::testing
