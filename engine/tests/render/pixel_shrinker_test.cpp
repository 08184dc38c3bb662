// Pictures are averaged down while they are decoded; a wrong average shows
// as a shifted, darkened or fringed thumbnail.
#include "render/pixel_shrinker.h"

#include <gtest/gtest.h>

#include <vector>

namespace pv::engine {
namespace {

using Pixels = std::vector<unsigned char>;

Pixels shrink(const Pixels& source, int width, int height, int target_width, int target_height,
              int channels) {
    render::PixelShrinker shrinker(width, height, target_width, target_height, channels);
    for (int y = 0; y < height; ++y)
        shrinker.add_row(source.data() + static_cast<std::size_t>(y) * width * channels);
    return shrinker.take();
}

TEST(PixelShrinker, each_target_pixel_is_the_average_of_the_source_pixels_in_it) {
    struct Case {
        const char* name;
        Pixels source;
        int width, height, target_width, target_height, channels;
        Pixels expected;
    } cases[] = {
        {"two by two blocks of RGB",
         {0,  0,  0,  10, 20, 30, 100, 100, 100, 200, 200, 200,  //
          20, 40, 60, 30, 60, 90, 100, 100, 100, 100, 100, 100},
         4,
         2,
         2,
         1,
         3,
         {15, 30, 45, 125, 125, 125}},
        // Five columns into two: every source column counts once, in the
        // target column its left edge falls in.
        {"a ratio that is not whole", {10, 20, 30, 40, 50}, 5, 1, 2, 1, 1, {20, 45}},
        // A transparent pixel adds no colour: premultiplied, half covered red.
        {"colour weighted by alpha",
         {255, 0, 0, 255, 0, 255, 0, 0},
         2,
         1,
         1,
         1,
         4,
         {128, 0, 0, 128}},
        {"the same size is the same picture",
         {1, 2, 3, 4, 5, 6},
         2,
         1,
         2,
         1,
         3,
         {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shrink(c.source, c.width, c.height, c.target_width, c.target_height, c.channels),
                  c.expected)
            << c.name;
}

}  // namespace
}  // namespace pv::engine
