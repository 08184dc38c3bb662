#include "android/xml_text_decoder.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace pv::engine::android {
namespace {

// The byte order mark and the XML declaration stand at the very start; a
// declaration longer than this is none worth reading.
constexpr std::size_t kHeadBytes = 1024;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Choice {
    std::string encoding;  // empty: UTF-8 already
    std::size_t skip = 0;  // a byte order mark not to convert
    std::size_t unit = 1;
};

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The value of encoding="..." in the XML declaration at the start of head,
// when it is a well-formed encoding name (letters, digits, ".", "_", "-").
std::optional<std::string> declared_encoding(std::string_view head) {
    if (!head.starts_with("<?xml") || head.size() < 6 || !is_space(head[5])) return std::nullopt;
    const std::size_t end = head.find("?>");
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view declaration = head.substr(0, end);
    std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) return std::nullopt;
    at += 8;
    while (at < declaration.size() && is_space(declaration[at])) ++at;
    if (at >= declaration.size() || declaration[at] != '=') return std::nullopt;
    ++at;
    while (at < declaration.size() && is_space(declaration[at])) ++at;
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) {
        return std::nullopt;
    }
    const char quote = declaration[at++];
    const std::size_t close = declaration.find(quote, at);
    if (close == std::string_view::npos || close == at || close - at > 64) return std::nullopt;
    std::string name(declaration.substr(at, close - at));
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!letter(name[0])) return std::nullopt;
    for (char c : name) {
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '.' && c != '_' && c != '-') {
            return std::nullopt;
        }
    }
    return name;
}

// Names whose text is read as UTF-8 here: UTF-8 and its subset, and the
// Unicode forms that bytes read as ASCII cannot be in.
bool read_as_utf8(const std::string& name) {
    std::string key;
    for (char c : name) {
        if (c == '-' || c == '_') continue;
        key.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return key == "UTF8" || key == "USASCII" || key == "ASCII" || key.starts_with("UTF16") ||
           key.starts_with("UTF32") || key.starts_with("UCS2") || key.starts_with("UCS4") ||
           key.starts_with("ISO10646UCS") || key == "UNICODE";
}

Choice choose_encoding(std::string_view head) {
    const auto b = [&](std::size_t i) {
        return i < head.size() ? static_cast<unsigned char>(head[i]) : 0x100u;
    };
    if (b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) return {};
    if (b(0) == 0xFF && b(1) == 0xFE && b(2) == 0 && b(3) == 0) return {"UTF-32LE", 4, 4};
    if (b(0) == 0 && b(1) == 0 && b(2) == 0xFE && b(3) == 0xFF) return {"UTF-32BE", 4, 4};
    if (b(0) == 0xFF && b(1) == 0xFE) return {"UTF-16LE", 2, 2};
    if (b(0) == 0xFE && b(1) == 0xFF) return {"UTF-16BE", 2, 2};
    // Without a mark, "<" (or white space) and the zero bytes beside it tell.
    if (b(0) != 0 && b(0) < 0x80 && b(1) == 0 && b(2) == 0 && b(3) == 0) return {"UTF-32LE", 0, 4};
    if (b(0) == 0 && b(1) == 0 && b(2) == 0 && b(3) != 0 && b(3) < 0x80) return {"UTF-32BE", 0, 4};
    if (b(0) != 0 && b(0) < 0x80 && b(1) == 0) return {"UTF-16LE", 0, 2};
    if (b(0) == 0 && b(1) != 0 && b(1) < 0x80) return {"UTF-16BE", 0, 2};
    auto name = declared_encoding(head);
    if (!name || read_as_utf8(*name)) return {};
    return {*name, 0, 1};
}

}  // namespace

struct XmlTextDecoder::Converter {
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
    ~Converter() {
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
};

XmlTextDecoder::XmlTextDecoder() = default;
XmlTextDecoder::~XmlTextDecoder() = default;

void XmlTextDecoder::choose(std::string_view head) {
    chosen_ = true;
    // The same bytes decide however the file was cut into pieces.
    head = head.substr(0, std::min(head.size(), kHeadBytes));
    const Choice choice = choose_encoding(head);
    if (choice.encoding.empty()) return;
    auto converter = std::make_unique<Converter>();
    converter->cd = iconv_open("UTF-8", choice.encoding.c_str());
    if (converter->cd == reinterpret_cast<iconv_t>(-1)) return;  // unknown: read as UTF-8
    if (choice.skip == 0 && choice.unit == 1) {
        // A declared encoding must read its own declaration as written:
        // one that does not (EBCDIC, UTF-7) is no encoding of this text.
        const std::string_view declaration = head.substr(0, head.find("?>") + 2);
        std::string probe(declaration.size() * 4 + 16, '\0');
        char* in = const_cast<char*>(declaration.data());
        std::size_t in_left = declaration.size();
        char* out = probe.data();
        std::size_t out_left = probe.size();
        iconv_t check = iconv_open("UTF-8", choice.encoding.c_str());
        const std::size_t done = iconv(check, &in, &in_left, &out, &out_left);
        iconv_close(check);
        if (done == static_cast<std::size_t>(-1) ||
            std::string_view(probe.data(), static_cast<std::size_t>(out - probe.data())) !=
                declaration) {
            return;
        }
    }
    converter_ = std::move(converter);
    unit_ = choice.unit;
    skip_ = choice.skip;
}

std::string_view XmlTextDecoder::decode(std::string_view piece, bool last) {
    if (!chosen_) {
        if (head_.empty() && (piece.size() >= kHeadBytes || last)) {
            choose(piece);
        } else {
            head_.append(piece);
            if (head_.size() < kHeadBytes && !last) return {};
            choose(head_);
            piece = head_;
        }
    }
    if (skip_ > 0) {
        const std::size_t n = std::min(skip_, piece.size());
        piece.remove_prefix(n);
        skip_ -= n;
    }
    std::string_view text = converter_ ? convert(piece, last) : piece;
    if (!head_.empty() && text.data() == head_.data()) {
        // The first bytes, passed on as they are: kept until the next call.
        out_.assign(text);
        head_.clear();
        head_.shrink_to_fit();
        return out_;
    }
    head_.clear();
    return text;
}

std::string_view XmlTextDecoder::convert(std::string_view piece, bool last) {
    std::string joined;
    if (!pending_.empty()) {
        joined = std::move(pending_);
        pending_.clear();
        joined.append(piece);
        piece = joined;
    }
    if (out_.size() < piece.size() * 4 + 16) out_.resize(piece.size() * 4 + 16);
    char* in = const_cast<char*>(piece.data());
    std::size_t in_left = piece.size();
    std::size_t written = 0;
    const auto room = [&](std::size_t needed) {
        if (out_.size() - written < needed)
            out_.resize(std::max(out_.size() * 2, written + needed));
    };
    const auto replace = [&] {
        room(kReplacement.size());
        out_.replace(written, kReplacement.size(), kReplacement);
        written += kReplacement.size();
        ++replaced_;
    };
    while (in_left > 0) {
        char* out = out_.data() + written;
        std::size_t out_left = out_.size() - written;
        const std::size_t done = iconv(converter_->cd, &in, &in_left, &out, &out_left);
        const int error = errno;
        written = static_cast<std::size_t>(out - out_.data());
        if (done != static_cast<std::size_t>(-1)) break;
        if (error == E2BIG) {
            room(out_.size());
        } else if (error == EINVAL && !last) {
            // A character cut by the end of the piece: the rest comes next.
            pending_.assign(in, in_left);
            in_left = 0;
        } else {
            // Bytes the encoding does not allow, or a character the file
            // ends inside: one replacement, and on past one unit.
            replace();
            const std::size_t skip = error == EINVAL ? in_left : std::min(unit_, in_left);
            in += skip;
            in_left -= skip;
        }
    }
    if (last) {
        // A stateful encoding's return to its initial shift state.
        room(16);
        char* out = out_.data() + written;
        std::size_t out_left = out_.size() - written;
        iconv(converter_->cd, nullptr, nullptr, &out, &out_left);
        written = static_cast<std::size_t>(out - out_.data());
    }
    return std::string_view(out_.data(), written);
}

}  // namespace pv::engine::android
