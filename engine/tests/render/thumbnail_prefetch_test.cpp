// Pictures decoded ahead on worker threads must come back as the page asks
// for them, the same as decoded in place.
#include "render/thumbnail_prefetch.h"

#include <gtest/gtest.h>

#include <fstream>

#include "render/conversation_stage_fixture.h"
#include "support/temp_folder.h"

namespace pv::engine {
namespace {

namespace fs = std::filesystem;
using render::PictureRequest;

TEST(ThumbnailPrefetch, gives_each_picture_in_order_as_if_decoded_in_place) {
    testing::TempFolder folder;
    const fs::path photo = folder.path() / "photo.jpg";
    const fs::path upright = folder.path() / "upright.jpg";
    const fs::path broken = folder.path() / "broken.jpg";
    testing::write_camera_jpeg(photo, 800, 600);
    testing::write_camera_jpeg(upright, 800, 600, {6});
    {
        std::string jpeg = testing::read_file(photo);
        std::ofstream(broken, std::ios::binary) << jpeg.substr(0, jpeg.size() / 2);
    }
    const std::vector<PictureRequest> order = {{photo.string(), 200, 150},
                                               {broken.string(), 160, 120},
                                               {upright.string(), 150, 200},
                                               {photo.string(), 100, 75}};
    for (unsigned threads : {0u, 1u, 3u}) {
        render::ThumbnailPrefetch prefetch(order, threads, 1);
        for (const PictureRequest& request : order) {
            auto ahead = prefetch.take(request);
            auto here = render::load_thumbnail(request.path, request.width_pt, request.height_pt);
            ASSERT_EQ(ahead.ok(), here.ok()) << request.path << " with " << threads;
            if (!here.ok()) continue;
            EXPECT_EQ(ahead->pixel_width, here->pixel_width) << request.path;
            EXPECT_EQ(ahead->pixel_height, here->pixel_height) << request.path;
            EXPECT_EQ(ahead->orientation, here->orientation) << request.path;
        }
        // Asked for out of order, a picture is decoded in place.
        auto extra = prefetch.take({photo.string(), 40, 30});
        ASSERT_TRUE(extra.ok());
        EXPECT_EQ(extra->pixel_width, 100);
    }
    // Left before anything is taken, the workers stop.
    render::ThumbnailPrefetch abandoned(order, 2, 2);
}

}  // namespace
}  // namespace pv::engine
