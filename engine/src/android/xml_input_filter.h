// Repairs an SMS backup's bytes on their way into libxml2, which gives up on
// a whole document at its first flaw, and bounds what one element can cost
// it. It reads the file as XML markup while it streams through, in pieces
// cut anywhere, and never holds more than a few dozen bytes back (up to
// kLeftOpenLookAhead after a record's tag that may stand where it should
// not, see below).
//
// - Attribute values are taken out of the text, decoded (references,
//   entities), into values(), and each written as its number there: libxml2
//   reads the structure, and the values' text is read once, here.
// - SMS Backup & Restore writes each emoji outside the Basic Multilingual
//   Plane as two references to its UTF-16 surrogates ("&#55357;&#56832;"),
//   which XML forbids: each such pair is read as the real character (outside
//   values, written as one reference to it, "&#128512;"). A surrogate without
//   its partner, and a reference to a character XML 1.0 forbids (controls
//   other than tab, line feed and carriage return, U+FFFE, U+FFFF, beyond
//   U+10FFFF), becomes U+FFFD; "&#X41;" is read as the hexadecimal reference
//   it means.
// - Bytes that are not UTF-8, a raw NUL and the other raw controls XML
//   forbids become U+FFFD, one for each maximal ill-formed sequence, so that
//   one bad byte costs one character and not the file.
// - Inside an attribute value, an "&" that starts no reference
//   ("Tom & Jerry", "&nbsp;") and a raw "<" stand for themselves, and a raw
//   tab or line break is kept as it is (a "\r\n" or "\r" is one "\n"), where
//   XML's attribute-value normalisation would make it a space. SMS Backup &
//   Restore escapes all of these; converters that write its format do not
//   always.
// - libxml2 compares each attribute of an element with every one before it,
//   so an element with hundreds of thousands of attributes takes minutes. No
//   SMS Backup & Restore record has more than about sixty. Of an element
//   with more than kMaxAttributes attributes only the first kMaxAttributes
//   are passed on, and the element is listed in cut_elements(), for the
//   reader to skip.
// - Namespace declarations ("xmlns", "xmlns:p") are dropped: no backup has
//   any, and libxml2 looks each prefixed name up among all the namespaces in
//   scope, so that a few thousand of them nested make every attribute after
//   them slow.
// - Comments, processing instructions and CDATA sections are dropped: they
//   hold nothing the reader needs, and libxml2 keeps a comment whole before
//   it reads it.
// - Where each <sms> and <mms> begins and the root ends is marked (marks()):
//   where the reader takes up again after an entry libxml2 cannot take. So
//   that a broken entry does not hide the ones after it, a "<" inside a tag
//   (not in a value) begins new markup, the broken tag closed by '">' (an
//   error libxml2 sees at once); a record's start tag (or the root's, or its
//   end) inside a comment, an instruction or a CDATA section ends it there
//   (its end went missing); and one inside a value ends the value there
//   when its closing quote went missing, as what follows the quote that
//   does close it shows (xml_markup_left_open.h). A value that closes
//   as values do holds text, whatever it looks like.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "android/xml_attribute_values.h"

namespace pv::engine::android {

class XmlInputFilter {
  public:
    static constexpr std::size_t kMaxAttributes = 256;

    // Appends the filtered form of data to out. What cannot be decided
    // before more input arrives (a reference, a character or a markup start
    // cut by the end of data) is held back until the next call.
    void feed(std::string_view data, std::string& out);
    // The held-back tail, now that no more input follows.
    void finish(std::string& out);

    // A place where the reader may take up again: the "<" of an <sms> or
    // <mms> start tag, of the root's start tag or of "</smses>".
    struct Mark {
        enum class Kind : std::uint8_t { root, record, root_end };
        Kind kind;
        std::uint64_t at;          // offset in all the text written so far
        std::uint64_t start_tags;  // start tags before it
    };
    // Marks in the order met; the reader takes them off the front.
    std::deque<Mark>& marks() { return marks_; }
    // Bytes written so far. A "<" is written only once what follows it (and
    // so its mark) is known.
    std::uint64_t written() const { return written_; }

    // The attribute values taken out of the text written, each written as
    // its number there.
    XmlAttributeValues& values() { return values_; }

    // Characters replaced by U+FFFD so far: ill-formed bytes, forbidden
    // controls and references to no character.
    std::uint64_t replaced_characters() const { return replaced_; }
    // The elements whose attributes beyond kMaxAttributes were dropped, by
    // their position among all start tags (the root is 1), oldest first; the
    // reader takes them off the front as it meets them.
    std::deque<std::uint64_t>& cut_elements() { return cut_; }
    // Whether the text written so far ends inside a tag ("<" written, its
    // ">" not).
    bool inside_markup() const {
        return state_ != State::content && state_ != State::comment &&
               state_ != State::instruction && state_ != State::cdata;
    }

  private:
    enum class State : std::uint8_t {
        content,
        markup,  // just after "<"
        end_tag,
        comment,
        instruction,
        cdata,
        declaration,
        tag_name,
        tag_space,
        attribute_name,
        attribute_equals,
        attribute_value,
    };
    class Run;

    void run(std::string_view text, std::string& out, bool final);

    State state_ = State::content;
    char quote_ = 0;
    std::uint8_t closing_ = 0;  // "-", "]" or "?" seen just before a possible end of markup
    std::size_t attributes_ = 0;
    bool dropping_ = false;  // inside an attribute beyond the bound, or a dropped construct
    std::uint64_t start_tags_ = 0;
    std::uint64_t replaced_ = 0;
    std::deque<std::uint64_t> cut_;
    std::deque<Mark> marks_;
    XmlAttributeValues values_;
    std::uint64_t written_ = 0;
    std::uint64_t markup_at_ = 0;  // where the markup now open begins
    std::string pending_;
    // pending_ from this index on may begin records (see Run::quiet_).
    std::size_t quiet_ = 0;
};

}  // namespace pv::engine::android
