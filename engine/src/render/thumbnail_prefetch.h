// Decodes the pictures of a PDF ahead of the pages that draw them, on a few
// worker threads. Decoding and re-encoding a photo costs far more than
// drawing it, and the pages are written one after the other; the first pass
// of the layout already knows every picture in the order the second draws
// them, so the decoding runs that far ahead, a bounded window at a time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "render/image_thumbnail.h"

namespace pv::render {

struct PictureRequest {
    std::string path;
    double width_pt = 0;
    double height_pt = 0;
    bool operator==(const PictureRequest& other) const {
        return path == other.path && width_pt == other.width_pt && height_pt == other.height_pt;
    }
};

class ThumbnailPrefetch {
  public:
    // order: every picture in the order take() asks for them. threads: 0
    // decodes each one in take().
    ThumbnailPrefetch(std::vector<PictureRequest> order, unsigned threads, std::size_t window);
    ~ThumbnailPrefetch();
    ThumbnailPrefetch(const ThumbnailPrefetch&) = delete;
    ThumbnailPrefetch& operator=(const ThumbnailPrefetch&) = delete;

    // The thumbnail of the next picture in order. A request that is not the
    // next one is decoded here and then, as load_thumbnail() does.
    pv::Result<Thumbnail, std::string> take(const PictureRequest& request);

    // Workers for a machine: its processors but one, at most four.
    static unsigned default_threads();

  private:
    using Decoded = pv::Result<Thumbnail, std::string>;
    void work();

    std::vector<PictureRequest> order_;
    std::vector<std::optional<Decoded>> decoded_;
    std::size_t window_;
    std::size_t next_to_decode_ = 0;
    std::size_t next_to_take_ = 0;
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread> workers_;
};

}  // namespace pv::render
