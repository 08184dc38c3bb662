#include "android/xml_attribute_values.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace pv::engine::android {
namespace {

constexpr std::uint64_t kOpen = std::numeric_limits<std::uint64_t>::max();
// Passed text is taken off the front once it is at least this large and
// half the buffer, so that dropping costs no more than appending.
constexpr std::size_t kCompactFrom = 1 << 20;

}  // namespace

std::uint64_t XmlAttributeValues::open() {
    spans_.emplace_back(base_ + text_.size(), kOpen);
    return opened() - 1;
}

void XmlAttributeValues::close() {
    if (!spans_.empty() && spans_.back().second == kOpen) {
        spans_.back().second = base_ + text_.size();
    }
}

std::string_view XmlAttributeValues::find(std::string_view number) const {
    std::uint64_t n = 0;
    const char* end = number.data() + number.size();
    const auto [stop, error] = std::from_chars(number.data(), end, n);
    if (error != std::errc() || stop != end || number.empty() || n < first_ || n >= opened()) {
        return {};
    }
    const auto [begin, finish] = spans_[static_cast<std::size_t>(n - first_)];
    if (finish == kOpen) return {};
    return std::string_view(text_).substr(static_cast<std::size_t>(begin - base_),
                                          static_cast<std::size_t>(finish - begin));
}

void XmlAttributeValues::drop_before(std::uint64_t number) {
    while (first_ < number && !spans_.empty() && spans_.front().second != kOpen) {
        spans_.pop_front();
        ++first_;
    }
    const std::uint64_t keep = spans_.empty() ? base_ + text_.size() : spans_.front().first;
    head_ = static_cast<std::size_t>(keep - base_);
    if (head_ >= kCompactFrom && head_ * 2 >= text_.size()) {
        text_.erase(0, head_);
        base_ += head_;
        head_ = 0;
    }
    // Past a huge value, no need to keep its room.
    if (text_.capacity() > 8 * kCompactFrom && text_.size() < kCompactFrom) text_.shrink_to_fit();
}

}  // namespace pv::engine::android
