// Scales a picture down while it is decoded, one source row at a time, so a
// camera photo is never held at its full size. Each target pixel is the
// average of the source pixels that fall in it (a box filter).
#pragma once

#include <cstdint>
#include <vector>

namespace pv::render {

class PixelShrinker {
  public:
    // channels: 3 for RGB, 4 for RGBA with straight alpha, averaged with
    // the colours weighted by their alpha. The target is no larger than the
    // source in either direction.
    PixelShrinker(int source_width, int source_height, int target_width, int target_height,
                  int channels);

    // The next source row, source_width * channels bytes.
    void add_row(const unsigned char* row);
    int rows_added() const { return rows_; }

    // The target, row after row: RGB, or RGBA with premultiplied alpha
    // (cairo's own form). Call once, after the last row.
    std::vector<unsigned char> take();

  private:
    void flush_target_row();

    int source_width_;
    int source_height_;
    int target_width_;
    int target_height_;
    int channels_;
    int rows_ = 0;
    int target_row_ = 0;
    int rows_in_target_row_ = 0;
    std::vector<int> column_of_;       // target column of each source column
    std::vector<double> per_column_;   // 1 / the source columns in each target column
    std::vector<char> single_column_;  // the target column takes one source column
    std::vector<std::uint64_t> sums_;  // of the target row being gathered
    std::vector<unsigned char> target_;
};

}  // namespace pv::render
