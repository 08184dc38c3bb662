#include "render/pixel_shrinker.h"

#include <algorithm>

namespace pv::render {

PixelShrinker::PixelShrinker(int source_width, int source_height, int target_width,
                             int target_height, int channels)
    : source_width_(std::max(1, source_width)),
      source_height_(std::max(1, source_height)),
      target_width_(std::clamp(target_width, 1, source_width_)),
      target_height_(std::clamp(target_height, 1, source_height_)),
      channels_(channels),
      column_of_(static_cast<std::size_t>(source_width_)),
      sums_(static_cast<std::size_t>(target_width_) * channels_),
      counts_(static_cast<std::size_t>(target_width_)),
      target_(static_cast<std::size_t>(target_width_) * target_height_ * channels_) {
    for (int x = 0; x < source_width_; ++x)
        column_of_[static_cast<std::size_t>(x)] =
            static_cast<int>(static_cast<std::int64_t>(x) * target_width_ / source_width_);
}

void PixelShrinker::add_row(const unsigned char* row) {
    if (rows_ >= source_height_) return;
    const int target_row =
        static_cast<int>(static_cast<std::int64_t>(rows_) * target_height_ / source_height_);
    if (target_row != target_row_) {
        flush_target_row();
        target_row_ = target_row;
    }
    for (int x = 0; x < source_width_; ++x) {
        const unsigned char* p = row + static_cast<std::size_t>(x) * channels_;
        const auto column = static_cast<std::size_t>(column_of_[static_cast<std::size_t>(x)]);
        std::uint64_t* sum = &sums_[column * channels_];
        if (channels_ == 4) {
            const std::uint32_t alpha = p[3];
            sum[0] += std::uint32_t(p[0]) * alpha;
            sum[1] += std::uint32_t(p[1]) * alpha;
            sum[2] += std::uint32_t(p[2]) * alpha;
            sum[3] += alpha;
        } else {
            for (int c = 0; c < channels_; ++c) sum[c] += p[c];
        }
        ++counts_[column];
    }
    ++rows_;
}

void PixelShrinker::flush_target_row() {
    unsigned char* out =
        &target_[static_cast<std::size_t>(target_row_) * target_width_ * channels_];
    for (int x = 0; x < target_width_; ++x) {
        const std::uint64_t n = counts_[static_cast<std::size_t>(x)];
        std::uint64_t* sum = &sums_[static_cast<std::size_t>(x) * channels_];
        unsigned char* o = out + static_cast<std::size_t>(x) * channels_;
        if (n > 0) {
            // Premultiplied colour: the alpha-weighted sum over 255 per pixel.
            const std::uint64_t scale = channels_ == 4 ? n * 255 : n;
            for (int c = 0; c < channels_; ++c) {
                const std::uint64_t divisor = channels_ == 4 && c == 3 ? n : scale;
                o[c] = static_cast<unsigned char>((sum[c] + divisor / 2) / divisor);
            }
        }
        std::fill(sum, sum + channels_, 0);
        counts_[static_cast<std::size_t>(x)] = 0;
    }
}

std::vector<unsigned char> PixelShrinker::take() {
    flush_target_row();
    return std::move(target_);
}

}  // namespace pv::render
