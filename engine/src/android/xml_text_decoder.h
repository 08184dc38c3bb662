// Turns the bytes of an XML file into UTF-8 on their way to XmlInputFilter,
// in the encoding its byte order mark, its first bytes or its XML declaration
// name: UTF-16 and UTF-32 (either byte order, with or without a mark) and
// every encoding iconv or ICU knows ("ISO-8859-1", "windows-1252",
// "Shift_JIS", "ks_c_5601-1987"...).
// A sequence the encoding does not allow becomes one U+FFFD, counted; an
// unknown encoding name, and UTF-8, US-ASCII or a UTF-16 label on bytes that
// are plainly neither, leave the bytes as they are, for the filter to read as
// UTF-8. The parser behind must then ignore the declaration
// (XML_PARSE_IGNORE_ENC): the text it gets is UTF-8 whatever it says.
//
// Streaming: each call converts what it is given (a character cut at the end
// of a piece waits for the next), so memory stays at about one piece.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pv::engine::android {

class XmlTextDecoder {
  public:
    XmlTextDecoder();
    ~XmlTextDecoder();
    XmlTextDecoder(const XmlTextDecoder&) = delete;
    XmlTextDecoder& operator=(const XmlTextDecoder&) = delete;

    // The UTF-8 text of the next piece of the file (last: no more follows).
    // The view is the piece itself when nothing needs converting, else this
    // decoder's own buffer; it stays valid until the next call.
    std::string_view decode(std::string_view piece, bool last);

    // Sequences the encoding does not allow, replaced by U+FFFD so far.
    std::uint64_t replaced_characters() const { return replaced_; }

    struct Converter;

  private:
    void choose(std::string_view head);

    bool chosen_ = false;
    std::string head_;  // the first bytes, until the encoding is known
    std::string out_;
    std::unique_ptr<Converter> converter_;  // none: the text is UTF-8 already
    std::size_t skip_ = 0;                  // byte order mark bytes still to drop
    std::uint64_t replaced_ = 0;
};

}  // namespace pv::engine::android
