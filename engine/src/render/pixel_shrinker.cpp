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
      per_column_(static_cast<std::size_t>(target_width_)),
      single_column_(static_cast<std::size_t>(target_width_)),
      sums_(static_cast<std::size_t>(target_width_) * channels_),
      target_(static_cast<std::size_t>(target_width_) * target_height_ * channels_) {
    std::vector<int> columns_in(static_cast<std::size_t>(target_width_));
    for (int x = 0; x < source_width_; ++x) {
        const int column =
            static_cast<int>(static_cast<std::int64_t>(x) * target_width_ / source_width_);
        column_of_[static_cast<std::size_t>(x)] = column;
        ++columns_in[static_cast<std::size_t>(column)];
    }
    for (std::size_t x = 0; x < columns_in.size(); ++x) {
        per_column_[x] = 1.0 / std::max(1, columns_in[x]);
        single_column_[x] = columns_in[x] == 1;
    }
}

void PixelShrinker::add_row(const unsigned char* row) {
    if (rows_ >= source_height_) return;
    const int target_row =
        static_cast<int>(static_cast<std::int64_t>(rows_) * target_height_ / source_height_);
    if (target_row != target_row_) {
        flush_target_row();
        target_row_ = target_row;
    }
    const int* column = column_of_.data();
    std::uint64_t* sums = sums_.data();
    // The first row of a target row starts its sums afresh.
    if (rows_in_target_row_ == 0) std::fill(sums_.begin(), sums_.end(), 0);
    if (channels_ == 4) {
        for (int x = 0; x < source_width_; ++x, row += 4) {
            const std::uint32_t alpha = row[3];
            std::uint64_t* sum = sums + static_cast<std::size_t>(column[x]) * 4;
            sum[0] += std::uint32_t(row[0]) * alpha;
            sum[1] += std::uint32_t(row[1]) * alpha;
            sum[2] += std::uint32_t(row[2]) * alpha;
            sum[3] += alpha;
        }
    } else if (channels_ == 3) {
        for (int x = 0; x < source_width_; ++x, row += 3) {
            std::uint64_t* sum = sums + static_cast<std::size_t>(column[x]) * 3;
            sum[0] += row[0];
            sum[1] += row[1];
            sum[2] += row[2];
        }
    } else {
        for (int x = 0; x < source_width_; ++x, row += channels_) {
            std::uint64_t* sum = sums + static_cast<std::size_t>(column[x]) * channels_;
            for (int c = 0; c < channels_; ++c) sum[c] += row[c];
        }
    }
    ++rows_in_target_row_;
    ++rows_;
}

void PixelShrinker::flush_target_row() {
    if (rows_in_target_row_ == 0) return;
    unsigned char* out =
        &target_[static_cast<std::size_t>(target_row_) * target_width_ * channels_];
    // A multiplication, not a division per channel: this runs for every
    // pixel of every thumbnail.
    auto average = [](std::uint64_t sum, double scale) {
        return static_cast<unsigned char>(
            static_cast<double>(static_cast<std::int64_t>(sum)) * scale + 0.5);
    };
    const double per_row = 1.0 / rows_in_target_row_;
    const std::uint64_t* sum = sums_.data();
    for (int x = 0; x < target_width_; ++x, out += channels_, sum += channels_) {
        if (channels_ == 3 && rows_in_target_row_ == 1 && single_column_[x]) {
            // One source pixel: most of them when the picture is decoded at
            // nearly the size it is drawn.
            out[0] = static_cast<unsigned char>(sum[0]);
            out[1] = static_cast<unsigned char>(sum[1]);
            out[2] = static_cast<unsigned char>(sum[2]);
            continue;
        }
        const double per_pixel = per_column_[static_cast<std::size_t>(x)] * per_row;
        if (channels_ == 4) {
            // Premultiplied colour: the alpha-weighted sum over 255 per pixel.
            const double per_colour = per_pixel / 255;
            out[0] = average(sum[0], per_colour);
            out[1] = average(sum[1], per_colour);
            out[2] = average(sum[2], per_colour);
            out[3] = average(sum[3], per_pixel);
        } else {
            for (int c = 0; c < channels_; ++c) out[c] = average(sum[c], per_pixel);
        }
    }
    rows_in_target_row_ = 0;
}

std::vector<unsigned char> PixelShrinker::take() {
    flush_target_row();
    return std::move(target_);
}

}  // namespace pv::render
