// What decoding a picture for its thumbnail may cost, read from the
// picture's header before anything is decoded.
//
// A header says how large a picture is, and a decoder's memory follows from
// it: libjpeg holds every coefficient of a JPEG of several scans (a
// progressive one) until its last scan, an interlaced PNG is whole only after
// its last pass, libheif assembles the whole picture. A file of a few hundred
// bytes may declare 65500 x 65500 pixels. So each decode first reserves, from
// one budget the decoding threads share, what its header says it will need;
// a picture that needs more than the whole budget is not decoded (it is drawn
// as a picture that could not be drawn; the file is still delivered), and a
// decode that needs more than is free waits until others are done. However
// large the files say they are, the decoders together never hold more.
//
// Photos are never held whole where the format allows less: a JPEG is
// decoded at the reduced scale its thumbnail needs (one of several scans
// still needs all its coefficients), a PNG or GIF row by row. What the
// budget refuses is what cannot be decoded within it at all.
#pragma once

#include <cstdint>
#include <optional>

namespace pv::render {

// Enough for a 108-megapixel progressive JPEG (4:4:4, 650 MB of
// coefficients) or a HEIC photo of about 90 megapixels decoded whole (a
// phone stores a small preview beside its larger ones, decoded instead).
constexpr std::uint64_t kDecodeBudgetBytes = 1ull << 30;

// The most pixels a picture decoded at its full size (PNG, GIF, HEIC) may
// have. Decoding costs time in proportion to them whatever the file holds (a
// compressed PNG of a megabyte may declare a gigapixel of rows); this is
// above the largest phone sensors (200 megapixels). A JPEG, decoded at an eighth of its
// size, needs no such bound: its decoding stops at the first damaged or
// missing byte, and it has at most kMaxJpegScans scans.
constexpr std::uint64_t kMaxFullDecodePixels = 1ull << 28;

// Real progressive JPEGs have about ten scans; each scan may go over every
// coefficient again, so their number bounds the time too.
constexpr int kMaxJpegScans = 100;

// A part of the budget, held until it is destroyed.
class DecodeReservation {
  public:
    DecodeReservation(DecodeReservation&& other) noexcept;
    DecodeReservation& operator=(DecodeReservation&& other) noexcept;
    DecodeReservation(const DecodeReservation&) = delete;
    ~DecodeReservation();
    std::uint64_t bytes() const { return bytes_; }

  private:
    friend std::optional<DecodeReservation> reserve_decode_memory(std::uint64_t bytes);
    explicit DecodeReservation(std::uint64_t bytes) : bytes_(bytes) {}
    void release();
    std::uint64_t bytes_ = 0;
};

// Waits until bytes of the budget are free and holds them; nullopt, at once,
// when bytes is more than the whole budget.
std::optional<DecodeReservation> reserve_decode_memory(std::uint64_t bytes);

// ---- what each decoder needs, from the header's figures ----

struct JpegSampling {
    int h = 1;
    int v = 1;
};

// libjpeg decoding a width x height JPEG (components sampled as given) to
// rows output_width pixels wide: with several scans, every coefficient block
// of the whole picture (64 of 2 bytes); always, some rows at the output
// width.
std::uint64_t jpeg_decode_bytes(std::uint64_t width, std::uint64_t height,
                                const JpegSampling* components, int component_count,
                                bool multiple_scans, std::uint64_t output_width);

// libpng reading rows of width pixels as 8-bit RGBA (its own row buffers,
// up to 16 bits a sample, and ours); whole: every row at once, as an
// interlaced PNG read at its full size needs.
std::uint64_t png_decode_bytes(std::uint64_t width, std::uint64_t height, bool whole);

// giflib reading the first frame (frame_width x frame_height) of a
// canvas_width-wide GIF into canvas rows; interlaced: the frame at once.
std::uint64_t gif_decode_bytes(std::uint64_t canvas_width, std::uint64_t frame_width,
                               std::uint64_t frame_height, bool interlaced);

// libheif decoding a width x height picture (its coded size, before any
// crop) to RGB: the decoded planes, their conversion to RGB, a turned copy,
// an alpha plane; twice as much above 8 bits a sample.
std::uint64_t heif_decode_bytes(std::uint64_t width, std::uint64_t height, int bits_per_sample);

// Averaging rows of source_width pixels down to target pixels (PixelShrinker).
std::uint64_t shrink_bytes(std::uint64_t source_width, std::uint64_t target_width,
                           std::uint64_t target_height, int channels);

}  // namespace pv::render
