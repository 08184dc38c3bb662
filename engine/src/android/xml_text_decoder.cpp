#include "android/xml_text_decoder.h"

#include <iconv.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <optional>
#include <string>

#include "android/xml_bytes.h"
#include "core/utf8.h"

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

// The value of encoding="..." in the XML declaration at the start of head,
// when it is a well-formed encoding name (letters, digits, ".", "_", "-").
std::optional<std::string> declared_encoding(std::string_view head) {
    if (!head.starts_with("<?xml") || head.size() < 6 || !is_xml_space(head[5]))
        return std::nullopt;
    const std::size_t end = head.find("?>");
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view declaration = head.substr(0, end);
    std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) return std::nullopt;
    at += 8;
    while (at < declaration.size() && is_xml_space(declaration[at])) ++at;
    if (at >= declaration.size() || declaration[at] != '=') return std::nullopt;
    ++at;
    while (at < declaration.size() && is_xml_space(declaration[at])) ++at;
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

// Turns one encoding into UTF-8, a piece at a time.
struct XmlTextDecoder::Converter {
    virtual ~Converter() = default;
    // Writes the UTF-8 form of piece to the start of out, grown as needed
    // (last: nothing follows), each sequence the encoding does not allow as
    // one U+FFFD, counted; returns the bytes written.
    virtual std::size_t convert(std::string_view piece, bool last, std::string& out,
                                std::uint64_t& replaced) = 0;
};

namespace {

// glibc's iconv, which knows most names.
class IconvConverter final : public XmlTextDecoder::Converter {
  public:
    IconvConverter(iconv_t cd, std::size_t unit) : cd_(cd), unit_(unit) {}
    ~IconvConverter() override { iconv_close(cd_); }

    std::size_t convert(std::string_view piece, bool last, std::string& out,
                        std::uint64_t& replaced) override {
        std::string joined;
        if (!pending_.empty()) {
            joined = std::move(pending_);
            pending_.clear();
            joined.append(piece);
            piece = joined;
        }
        std::size_t written = 0;
        if (out.size() < piece.size() * 4 + 16) out.resize(piece.size() * 4 + 16);
        char* in = const_cast<char*>(piece.data());
        std::size_t in_left = piece.size();
        const auto room = [&](std::size_t needed) {
            if (out.size() - written < needed)
                out.resize(std::max(out.size() * 2, written + needed));
        };
        while (in_left > 0) {
            char* to = out.data() + written;
            std::size_t out_left = out.size() - written;
            const std::size_t done = iconv(cd_, &in, &in_left, &to, &out_left);
            const int error = errno;
            written = static_cast<std::size_t>(to - out.data());
            if (done != static_cast<std::size_t>(-1)) break;
            if (error == E2BIG) {
                room(out.size());
            } else if (error == EINVAL && !last) {
                // A character cut by the end of the piece: the rest comes next.
                pending_.assign(in, in_left);
                in_left = 0;
            } else {
                // Bytes the encoding does not allow, or a character the file
                // ends inside: one replacement, and on past one unit.
                room(kReplacement.size());
                out.replace(written, kReplacement.size(), kReplacement);
                written += kReplacement.size();
                ++replaced;
                const std::size_t skip = error == EINVAL ? in_left : std::min(unit_, in_left);
                in += skip;
                in_left -= skip;
            }
        }
        if (last) {
            // A stateful encoding's return to its initial shift state.
            room(16);
            char* to = out.data() + written;
            std::size_t out_left = out.size() - written;
            iconv(cd_, nullptr, nullptr, &to, &out_left);
            written = static_cast<std::size_t>(to - out.data());
        }
        return written;
    }

  private:
    iconv_t cd_;
    std::size_t unit_;
    std::string pending_;  // a character cut at the end of the last piece
};

// ICU, for the names only it knows ("ks_c_5601-1987", "x-mac-roman"), as
// libxml2 itself falls back on it.
class IcuConverter final : public XmlTextDecoder::Converter {
  public:
    explicit IcuConverter(UConverter* converter) : converter_(converter) {
        UErrorCode error = U_ZERO_ERROR;
        ucnv_setToUCallBack(converter_, &IcuConverter::replace, this, nullptr, nullptr, &error);
    }
    ~IcuConverter() override { ucnv_close(converter_); }

    std::size_t convert(std::string_view piece, bool last, std::string& out,
                        std::uint64_t& replaced) override {
        replaced_ = &replaced;
        out.clear();
        const char* source = piece.data();
        const char* const source_end = piece.data() + piece.size();
        UChar units[4096];
        for (;;) {
            UChar* target = units;
            UErrorCode error = U_ZERO_ERROR;
            ucnv_toUnicode(converter_, &target, units + std::size(units), &source, source_end,
                           nullptr, last, &error);
            append_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(units),
                                            static_cast<std::size_t>(target - units)),
                        out);
            if (error != U_BUFFER_OVERFLOW_ERROR) break;
        }
        if (last && high_ != 0) {
            out.append(kReplacement);
            high_ = 0;
        }
        return out.size();
    }

  private:
    static void replace(const void* context, UConverterToUnicodeArgs* args, const char*, int32_t,
                        UConverterCallbackReason reason, UErrorCode* error) {
        if (reason > UCNV_IRREGULAR) return;  // reset, close, clone
        auto* self = static_cast<IcuConverter*>(const_cast<void*>(context));
        ++*self->replaced_;
        static const UChar replacement = 0xFFFD;
        *error = U_ZERO_ERROR;
        ucnv_cbToUWriteUChars(args, &replacement, 1, 0, error);
    }

    void append_utf8(std::u16string_view units, std::string& out) {
        for (char16_t unit : units) {
            std::uint32_t c = unit;
            if (high_ != 0) {
                if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    c = 0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00);
                    high_ = 0;
                } else {
                    out.append(kReplacement);
                    high_ = 0;
                }
            }
            if (c >= 0xD800 && c <= 0xDBFF) {
                high_ = unit;
                continue;
            }
            if (c >= 0xDC00 && c <= 0xDFFF) c = 0xFFFD;
            pv::engine::append_utf8(out, c);
        }
    }

    UConverter* converter_;
    std::uint64_t* replaced_ = nullptr;
    char16_t high_ = 0;  // a high surrogate waiting for its low half
};

std::unique_ptr<XmlTextDecoder::Converter> open_converter(const std::string& name,
                                                          std::size_t unit) {
    const iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd != reinterpret_cast<iconv_t>(-1)) return std::make_unique<IconvConverter>(cd, unit);
    UErrorCode error = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name.c_str(), &error);
    if (U_SUCCESS(error) && converter) return std::make_unique<IcuConverter>(converter);
    if (converter) ucnv_close(converter);
    return nullptr;
}

}  // namespace

XmlTextDecoder::XmlTextDecoder() = default;
XmlTextDecoder::~XmlTextDecoder() = default;

void XmlTextDecoder::choose(std::string_view head) {
    chosen_ = true;
    // The same bytes decide however the file was cut into pieces.
    head = head.substr(0, std::min(head.size(), kHeadBytes));
    const Choice choice = choose_encoding(head);
    if (choice.encoding.empty()) return;
    auto converter = open_converter(choice.encoding, choice.unit);
    if (!converter) return;  // unknown: read as UTF-8
    if (choice.skip == 0 && choice.unit == 1) {
        // A declared encoding must read its own declaration as written:
        // one that does not (EBCDIC, UTF-7) is no encoding of this text.
        const std::string_view declaration = head.substr(0, head.find("?>") + 2);
        auto check = open_converter(choice.encoding, 1);
        std::string probe;
        std::uint64_t bad = 0;
        if (!check) return;
        probe.resize(check->convert(declaration, true, probe, bad));
        if (probe != declaration) return;
    }
    converter_ = std::move(converter);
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
    if (converter_) {
        const std::size_t written = converter_->convert(piece, last, out_, replaced_);
        head_.clear();
        return std::string_view(out_.data(), written);
    }
    if (!head_.empty()) {
        // The first bytes, passed on as they are: kept until the next call.
        out_.assign(piece);
        head_.clear();
        head_.shrink_to_fit();
        return out_;
    }
    return piece;
}

}  // namespace pv::engine::android
