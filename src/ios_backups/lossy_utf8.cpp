#include "ios_backups/lossy_utf8.h"

namespace pv::ios_backups {
namespace {

// The allowed range of the second byte for a lead byte, and the number of
// bytes of the whole sequence; 0 for a byte that cannot lead.
struct Lead {
    int length;
    unsigned char second_low;
    unsigned char second_high;
};

Lead lead_of(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        if (b0 < 0x80) {
            out.push_back(static_cast<char>(b0));
            ++i;
            continue;
        }
        const Lead lead = lead_of(b0);
        if (lead.length == 0) {
            out.append(kReplacement);
            ++i;
            continue;
        }
        std::size_t matched = 1;
        while (matched < static_cast<std::size_t>(lead.length) && i + matched < bytes.size()) {
            const auto b = static_cast<unsigned char>(bytes[i + matched]);
            const unsigned char low = matched == 1 ? lead.second_low : 0x80;
            const unsigned char high = matched == 1 ? lead.second_high : 0xBF;
            if (b < low || b > high) break;
            ++matched;
        }
        if (matched == static_cast<std::size_t>(lead.length)) {
            out.append(bytes.substr(i, matched));
        } else {
            out.append(kReplacement);
        }
        i += matched;
    }
    return out;
}

}  // namespace pv::ios_backups
