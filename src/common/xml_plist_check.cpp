#include "common/xml_plist_check.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/plist_limits.h"

namespace pv::property_lists {

namespace {

constexpr std::array<std::string_view, 8> kLeafElements = {"key",  "string", "integer", "real",
                                                           "date", "data",   "true",    "false"};

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A quotation mark left open would let a reader that honours quotes run past
// the '>' (or "?>") that one that does not takes as the end.
bool quotes_balanced(std::string_view text) {
    return std::count(text.begin(), text.end(), '"') % 2 == 0;
}

class Scanner {
  public:
    explicit Scanner(std::string_view xml) : xml_(xml) {}

    bool run() {
        bool in_plist = false;
        for (;;) {
            while (pos_ < xml_.size() && is_space(xml_[pos_])) ++pos_;
            if (pos_ >= xml_.size() || xml_[pos_] != '<') return false;
            std::string_view rest = xml_.substr(pos_);
            if (rest.starts_with("<?")) {
                auto end = rest.find("?>", 2);
                if (end == std::string_view::npos) return false;
                std::string_view body = rest.substr(2, end - 2);
                if (body.find_first_of("<>") != std::string_view::npos || !quotes_balanced(body))
                    return false;
                pos_ += end + 2;
                continue;
            }
            if (rest.starts_with("<!--")) {
                auto end = rest.find("-->", 4);
                if (end == std::string_view::npos) return false;
                pos_ += end + 3;
                continue;
            }
            if (rest.starts_with("<!DOCTYPE")) {
                // No internal subset: Apple's lists never carry one.
                auto end = rest.find('>');
                if (end == std::string_view::npos) return false;
                std::string_view body = rest.substr(9, end - 9);
                if (body.find_first_of("<[") != std::string_view::npos || !quotes_balanced(body))
                    return false;
                pos_ += end + 1;
                continue;
            }
            auto end = rest.find('>');
            if (end == std::string_view::npos) return false;
            std::string_view tag = rest.substr(1, end - 1);
            if (tag.empty() || tag.find('<') != std::string_view::npos || !quotes_balanced(tag))
                return false;
            pos_ += end + 1;
            bool closing = tag.front() == '/';
            bool empty = tag.back() == '/';
            std::string_view name = tag.substr(closing ? 1 : 0);
            name = name.substr(0, std::min(name.find_first_of(" \t\r\n/"), name.size()));
            if (closing) {
                if (empty || depth_ == 0 || name != open_[depth_ - 1]) return false;
                if (--depth_ == 0) return true;
                continue;
            }
            if (name == "plist") {
                if (in_plist || empty || depth_ != 0) return false;
                in_plist = true;
                continue;
            }
            if (depth_ + 1 > kMaxPlistDepth || ++nodes_ > kMaxPlistNodes) return false;
            if (name == "dict" || name == "array") {
                if (empty) {
                    if (depth_ == 0) return true;
                    continue;
                }
                open_[depth_++] = name;
                continue;
            }
            if (std::find(kLeafElements.begin(), kLeafElements.end(), name) ==
                kLeafElements.end()) {
                return false;
            }
            if (!empty && !skip_text(name)) return false;
            if (depth_ == 0) return true;
        }
    }

  private:
    // A leaf's text up to and including its end tag: comments and CDATA may
    // sit inside it, no element may.
    bool skip_text(std::string_view name) {
        for (;;) {
            auto lt = xml_.find('<', pos_);
            if (lt == std::string_view::npos) return false;
            std::string_view rest = xml_.substr(lt);
            if (rest.starts_with("<!--")) {
                auto end = rest.find("-->", 4);
                if (end == std::string_view::npos) return false;
                pos_ = lt + end + 3;
                continue;
            }
            if (rest.starts_with("<![CDATA[")) {
                auto end = rest.find("]]>", 9);
                if (end == std::string_view::npos) return false;
                pos_ = lt + end + 3;
                continue;
            }
            if (!rest.starts_with("</") || !rest.substr(2).starts_with(name)) return false;
            std::size_t at = lt + 2 + name.size();
            while (at < xml_.size() && is_space(xml_[at])) ++at;
            if (at >= xml_.size() || xml_[at] != '>') return false;
            pos_ = at + 1;
            return true;
        }
    }

    std::string_view xml_;
    std::size_t pos_ = 0;
    std::uint64_t nodes_ = 0;
    std::size_t depth_ = 0;
    std::array<std::string_view, kMaxPlistDepth> open_{};
};

}  // namespace

bool xml_plist_within_bounds(std::string_view xml) {
    return Scanner(xml).run();
}

}  // namespace pv::property_lists
