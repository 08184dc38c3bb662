#include "render/decode_budget.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace pv::render {
namespace {

// What every decoder needs besides what its header sizes: the library's own
// state, tables and a few small buffers.
constexpr std::uint64_t kDecoderOverhead = 2ull << 20;

struct Budget {
    std::mutex mutex;
    std::condition_variable freed;
    std::uint64_t in_use = 0;
};

Budget& budget() {
    static Budget shared;
    return shared;
}

std::uint64_t round_up(std::uint64_t n, std::uint64_t multiple) {
    return (n + multiple - 1) / multiple * multiple;
}

// a * b, saturating: figures come from headers.
std::uint64_t times(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
    return a * b;
}

std::uint64_t plus(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace

DecodeReservation::DecodeReservation(DecodeReservation&& other) noexcept : bytes_(other.bytes_) {
    other.bytes_ = 0;
}

DecodeReservation& DecodeReservation::operator=(DecodeReservation&& other) noexcept {
    if (this != &other) {
        release();
        bytes_ = other.bytes_;
        other.bytes_ = 0;
    }
    return *this;
}

DecodeReservation::~DecodeReservation() {
    release();
}

void DecodeReservation::release() {
    if (bytes_ == 0) return;
    Budget& b = budget();
    {
        std::lock_guard<std::mutex> lock(b.mutex);
        b.in_use -= bytes_;
    }
    bytes_ = 0;
    b.freed.notify_all();
}

std::optional<DecodeReservation> reserve_decode_memory(std::uint64_t bytes) {
    if (bytes > kDecodeBudgetBytes) return std::nullopt;
    Budget& b = budget();
    std::unique_lock<std::mutex> lock(b.mutex);
    b.freed.wait(lock, [&] { return b.in_use + bytes <= kDecodeBudgetBytes; });
    b.in_use += bytes;
    return DecodeReservation(bytes);
}

std::uint64_t jpeg_decode_bytes(std::uint64_t width, std::uint64_t height,
                                const JpegSampling* components, int component_count,
                                bool multiple_scans, std::uint64_t output_width) {
    std::uint64_t bytes = kDecoderOverhead;
    int h_max = 1, v_max = 1;
    for (int i = 0; i < component_count; ++i) {
        h_max = std::max(h_max, components[i].h);
        v_max = std::max(v_max, components[i].v);
    }
    if (multiple_scans) {
        // As libjpeg sizes its whole-image coefficient arrays: blocks of 8 x 8
        // per component, rounded up to whole sampling units.
        for (int i = 0; i < component_count; ++i) {
            const std::uint64_t h = std::max(1, components[i].h);
            const std::uint64_t v = std::max(1, components[i].v);
            const std::uint64_t blocks_wide =
                round_up((times(width, h) + 8 * h_max - 1) / (8 * h_max), h);
            const std::uint64_t blocks_high =
                round_up((times(height, v) + 8 * v_max - 1) / (8 * v_max), v);
            bytes = plus(bytes, times(times(blocks_wide, blocks_high), 64 * 2));
        }
    }
    // The sample rows of an iMCU row and its neighbours per component, at
    // the output width, and the colour-converted row.
    const std::uint64_t rows = 4 * 8 * static_cast<std::uint64_t>(v_max);
    return plus(bytes, times(times(output_width, std::max(3, component_count)), rows + 1));
}

std::uint64_t png_decode_bytes(std::uint64_t width, std::uint64_t height, bool whole) {
    // libpng's current and previous rows at up to 16-bit RGBA, and ours.
    std::uint64_t bytes = plus(kDecoderOverhead, times(width, 2 * 8 + 4));
    if (whole) bytes = plus(bytes, times(times(width, height), 4));
    return bytes;
}

std::uint64_t gif_decode_bytes(std::uint64_t canvas_width, std::uint64_t frame_width,
                               std::uint64_t frame_height, bool interlaced) {
    // A line of colour indexes and a canvas row of RGBA.
    std::uint64_t bytes = plus(kDecoderOverhead, plus(frame_width, times(canvas_width, 4)));
    if (interlaced) bytes = plus(bytes, times(frame_width, frame_height));
    return bytes;
}

std::uint64_t heif_decode_bytes(std::uint64_t width, std::uint64_t height, int bits_per_sample) {
    // 8-bit: YCbCr 4:2:0 as decoded (1.5 bytes a pixel, held twice while the
    // decoder hands it over), RGB planes (3), a turned copy of them (3), an
    // alpha plane and its copy (2).
    const std::uint64_t per_pixel = bits_per_sample > 8 ? 22 : 11;
    return plus(kDecoderOverhead, times(times(width, height), per_pixel));
}

std::uint64_t shrink_bytes(std::uint64_t source_width, std::uint64_t target_width,
                           std::uint64_t target_height, int channels) {
    const auto c = static_cast<std::uint64_t>(channels);
    // A target column per source column, the sums of a target row, the target.
    return plus(
        times(source_width, sizeof(int)),
        plus(times(target_width, c * 8 + 16), times(times(target_width, target_height), c)));
}

}  // namespace pv::render
