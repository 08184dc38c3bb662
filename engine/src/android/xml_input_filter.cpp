#include "android/xml_input_filter.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "android/xml_bytes.h"
#include "android/xml_character_reference.h"
#include "android/xml_markup_left_open.h"

namespace pv::engine::android {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kReplacementReference = "&#65533;";

bool is_high(std::uint32_t v) {
    return v >= 0xD800 && v <= 0xDBFF;
}
bool is_low(std::uint32_t v) {
    return v >= 0xDC00 && v <= 0xDFFF;
}
bool forbidden(std::uint32_t v) {
    if (v == 0x9 || v == 0xA || v == 0xD) return false;
    return v < 0x20 || v == 0xFFFE || v == 0xFFFF || v > 0x10FFFF;
}

std::string reference_text(std::uint32_t value) {
    return "&#" + std::to_string(value) + ";";
}

// Whether text starts with name and then a byte that ends a name (any of
// ends): 1 yes, 0 no, -1 not known before more text arrives.
int starts_with_name(std::string_view text, std::string_view name, std::string_view ends,
                     bool final) {
    const std::size_t n = std::min(text.size(), name.size());
    if (text.substr(0, n) != name.substr(0, n)) return 0;
    if (text.size() <= name.size()) return final ? 0 : -1;
    return ends.find(text[name.size()]) != std::string_view::npos ? 1 : 0;
}

constexpr std::string_view kStartTagEnds = " \t\n\r/>";
constexpr std::string_view kEndTagEnds = " \t\n\r>";
}  // namespace

// One pass over the text at hand: text[copied_, i_) is still to be copied
// as it is, into the text written or, inside a value, into the value.
class XmlInputFilter::Run {
    using Mark = XmlInputFilter::Mark;

  public:
    Run(XmlInputFilter& filter, std::string_view text, std::string& out, bool final)
        : f_(filter),
          t_(text),
          out_(out),
          out_start_(out.size()),
          final_(final),
          quiet_(std::exchange(filter.quiet_, 0)) {}

    void go() {
        while (!held_ && i_ < t_.size()) {
            step();
            if (f_.dropping_) copied_ = i_;
        }
        if (!held_) flush(t_.size());
        f_.written_ += out_.size() - out_start_;
    }

  private:
    using State = XmlInputFilter::State;

    // Inside a value, text goes into values_.
    bool writing_value() const { return f_.state_ == State::attribute_value && !f_.dropping_; }
    void flush(std::size_t to) {
        if (to > copied_) {
            const std::string_view text = t_.substr(copied_, to - copied_);
            if (writing_value()) {
                f_.values_.append(text);
            } else {
                out_.append(text);
            }
        }
        copied_ = to;
    }
    void replace(std::size_t length, std::string_view with) {
        flush(i_);
        if (writing_value()) {
            f_.values_.append(with);
        } else if (!f_.dropping_) {
            out_.append(with);
        }
        i_ += length;
        copied_ = i_;
    }
    // Inside a value: the text at i_ stands for c.
    void replace_with_character(std::size_t length, char32_t c) {
        flush(i_);
        if (writing_value()) f_.values_.append_character(c);
        i_ += length;
        copied_ = i_;
    }
    void bad(std::size_t length) {
        ++f_.replaced_;
        replace(length, kReplacement);
    }
    // Keeps the rest for the next call: a few bytes, or up to kLeftOpenLookAhead after
    // a record's start tag inside a value or a dropped construct.
    void hold() {
        if (f_.dropping_) copied_ = i_;
        flush(i_);
        f_.pending_.assign(t_.substr(i_));
        f_.quiet_ = quiet_ > i_ ? quiet_ - i_ : 0;
        i_ = copied_ = t_.size();
        held_ = true;
    }
    void enter(State state) {
        f_.state_ = state;
        f_.closing_ = 0;
        // A dropped attribute ends where its element goes on.
        if (f_.dropping_ && (state == State::tag_space || state == State::content)) {
            copied_ = i_;
            f_.dropping_ = false;
        }
    }

    unsigned char byte(std::size_t at) const { return static_cast<unsigned char>(t_[at]); }

    // Where t_[at] lands in all the text written, at is not yet copied.
    std::uint64_t position(std::size_t at) const {
        return f_.written_ + (out_.size() - out_start_) + (at - copied_);
    }

    // A "<" at i_ where markup begins. It is written only once what it
    // begins is known, so that a construct that is dropped goes whole.
    void open_markup() {
        if (i_ + 1 >= t_.size() && !final_) return hold();
        f_.markup_at_ = position(i_);
        ++i_;
        enter(State::markup);
    }

    // A "<" at i_ inside a tag, outside any value: the tag is broken, and
    // new markup begins. The tag is closed with a '"' no tag may hold there:
    // libxml2 reads a tag only once it holds its ">", and so stops at this
    // one at once rather than at the next ">", however far on that is.
    void broken_tag() {
        if (i_ + 1 >= t_.size() && !final_) return hold();
        if (f_.dropping_) {
            copied_ = i_;
            f_.dropping_ = false;
        }
        flush(i_);
        out_.append("\">");
        open_markup();
    }

    void mark(Mark::Kind kind) { f_.marks_.push_back({kind, f_.markup_at_, f_.start_tags_}); }

    // After the "<" at i_: 1 when it begins the start tag of an <sms>, <mms>
    // or the root, or the root's end tag; 0 when not; -1 when more text must
    // come first.
    int record_tag_at() const {
        const std::string_view rest = t_.substr(i_ + 1);
        const int found[] = {starts_with_name(rest, "sms", kStartTagEnds, final_),
                             starts_with_name(rest, "mms", kStartTagEnds, final_),
                             starts_with_name(rest, "smses", kStartTagEnds, final_),
                             starts_with_name(rest, "/smses", kEndTagEnds, final_)};
        if (std::find(std::begin(found), std::end(found), 1) != std::end(found)) return 1;
        if (std::find(std::begin(found), std::end(found), -1) != std::end(found)) return -1;
        return 0;
    }

    // A "<" at i_ inside a value or a dropped construct. Where it begins a
    // record's tag (or the root's) that the value or construct was left open
    // before, the one is closed there and the tag read as markup.
    void inner_markup(bool in_value) {
        if (i_ >= quiet_) {
            const int tag = record_tag_at();
            if (tag < 0) return hold();
            if (tag > 0) {
                std::size_t reached = 0;
                switch (judge_left_open(t_.substr(i_), in_value ? f_.quote_ : 0, final_, reached)) {
                    case LeftOpen::wait:
                        return hold();
                    case LeftOpen::reopen:
                        if (!in_value) return enter(State::content);
                        // Closed with its quote; the "<" then breaks the tag.
                        end_value();
                        out_.push_back(f_.quote_);
                        return;
                    case LeftOpen::text:
                        quiet_ = i_ + reached;
                        break;
                }
            }
        }
        if (!in_value) f_.closing_ = 0;
        ++i_;
    }

    // After a value's opening quote, at i_: the value goes into values_, its
    // number in its place.
    void begin_value() {
        if (!f_.dropping_) {
            flush(i_);
            out_.append(std::to_string(f_.values_.open()));
        }
        enter(State::attribute_value);
    }

    // Before the value's closing quote, at i_.
    void end_value() {
        flush(i_);
        f_.values_.close();
        enter(State::tag_space);
    }

    // A non-ASCII byte or a control at i_.
    void character(bool in_value) {
        const unsigned char c = byte(i_);
        if (c < 0x80) {
            if (c != '\t' && c != '\n' && c != '\r') return bad(1);
            if (!in_value) {
                ++i_;
                return;
            }
            // Kept as they are: in the text libxml2 reads, attribute-value
            // normalisation would have made each a space. A line break
            // written "\r\n" or "\r" is one "\n", as XML reads it.
            if (c != '\r') {
                ++i_;
                return;
            }
            if (i_ + 1 >= t_.size() && !final_) return hold();
            return replace(i_ + 1 < t_.size() && t_[i_ + 1] == '\n' ? 2 : 1, "\n");
        }
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c == 0xE0) {
            length = 3;
            low = 0xA0;
        } else if (c == 0xED) {
            length = 3;  // not the surrogates
            high = 0x9F;
        } else if (c >= 0xE1 && c <= 0xEF) {
            length = 3;
        } else if (c == 0xF0) {
            length = 4;
            low = 0x90;
        } else if (c >= 0xF1 && c <= 0xF3) {
            length = 4;
        } else if (c == 0xF4) {
            length = 4;
            high = 0x8F;
        } else {
            return bad(1);
        }
        std::size_t k = 1;
        for (; k < length; ++k) {
            if (i_ + k >= t_.size()) {
                if (!final_) return hold();
                break;
            }
            const unsigned char b = byte(i_ + k);
            if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) break;
        }
        if (k < length) return bad(k);
        // U+FFFE and U+FFFF are no XML characters.
        if (c == 0xEF && byte(i_ + 1) == 0xBF && byte(i_ + 2) >= 0xBE) return bad(3);
        i_ += length;
    }

    // An "&" at i_.
    void reference(bool in_value) {
        using Kind = XmlReference::Kind;
        const XmlReference r = read_xml_reference(t_, i_, final_);
        if (r.kind == Kind::incomplete) return hold();
        // An "&" that starts no reference stands for itself.
        if (r.kind == Kind::none) {
            ++i_;
            return;
        }
        if (r.kind == Kind::predefined) {
            if (!in_value) {
                i_ += r.length;
                return;
            }
            return replace(r.length, r.means);
        }
        std::uint32_t value = r.value;
        std::size_t length = r.length;
        if (is_high(r.value)) {
            const XmlReference next = read_xml_reference(t_, i_ + r.length, final_);
            if (next.kind == Kind::incomplete) return hold();
            if (next.kind == Kind::numeric && is_low(next.value)) {
                value = 0x10000 + ((r.value - 0xD800) << 10) + (next.value - 0xDC00);
                length += next.length;
            }
        }
        if (is_high(value) || is_low(value) || forbidden(value)) {
            ++f_.replaced_;
            return in_value ? replace(r.length, kReplacement)
                            : replace(r.length, kReplacementReference);
        }
        if (in_value) return replace_with_character(length, value);
        if (r.upper_x || length > r.length) return replace(length, reference_text(value));
        i_ += r.length;
    }

    // Keeps the text from the "<" before i_ for the next call.
    void hold_markup() {
        --i_;
        f_.state_ = State::content;
        hold();
    }

    // Comments, processing instructions (the XML declaration among them:
    // the decoder has read it) and CDATA sections say nothing a backup's
    // reader needs, and libxml2 keeps a comment whole before it reads it:
    // from the "<" before i_, length bytes on, they are not passed on.
    void drop(std::size_t length, State state) {
        flush(i_ - 1);
        i_ += length;
        copied_ = i_;
        f_.dropping_ = true;
        enter(state);
    }

    void markup() {
        const std::string_view rest = t_.substr(i_);
        switch (rest.front()) {
            case '/': {
                const int root_end = starts_with_name(rest, "/smses", kEndTagEnds, final_);
                if (root_end < 0) return hold_markup();
                if (root_end > 0) mark(Mark::Kind::root_end);
                ++i_;
                return enter(State::end_tag);
            }
            case '?':
                return drop(1, State::instruction);
            case '!':
                if (rest.starts_with("!--")) return drop(3, State::comment);
                if (rest.starts_with("![CDATA[")) return drop(8, State::cdata);
                if (!final_ && rest.size() < 8 &&
                    (std::string_view("!--").starts_with(rest) ||
                     std::string_view("![CDATA[").starts_with(rest))) {
                    return hold_markup();
                }
                ++i_;
                return enter(State::declaration);
            default: {
                // A "<" before no name starts no tag (libxml2 will say so).
                const auto first = static_cast<unsigned char>(rest.front());
                if (!(first >= 0x80 || first == '_' || first == ':' ||
                      (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) {
                    return enter(State::content);
                }
                const int found[] = {starts_with_name(rest, "sms", kStartTagEnds, final_),
                                     starts_with_name(rest, "mms", kStartTagEnds, final_),
                                     starts_with_name(rest, "smses", kStartTagEnds, final_)};
                if (found[0] < 0 || found[1] < 0 || found[2] < 0) return hold_markup();
                if (found[0] > 0 || found[1] > 0) mark(Mark::Kind::record);
                if (found[2] > 0) mark(Mark::Kind::root);
                ++f_.start_tags_;
                f_.attributes_ = 0;
                return enter(State::tag_name);
            }
        }
    }

    // Inside a comment, an instruction or a CDATA section: its end is
    // closer twice (once for "?") and ">".
    void until_close(char closer, std::uint8_t needed) {
        const char c = t_[i_];
        if (static_cast<unsigned char>(c) >= 0x80 || static_cast<unsigned char>(c) < 0x20) {
            f_.closing_ = 0;
            return character(false);
        }
        if (c == '<') return inner_markup(false);
        ++i_;
        if (c == closer) {
            if (f_.closing_ < needed) ++f_.closing_;
            return;
        }
        if (c == '>' && f_.closing_ >= needed) return enter(State::content);
        f_.closing_ = 0;
    }

    void start_attribute() {
        ++f_.attributes_;
        if (f_.attributes_ > kMaxAttributes) {
            if (f_.attributes_ == kMaxAttributes + 1) f_.cut_.push_back(f_.start_tags_);
            flush(i_);
            f_.dropping_ = true;
        }
    }

    void step() {
        const char c = t_[i_];
        const auto u = static_cast<unsigned char>(c);
        switch (f_.state_) {
            case State::content:
                i_ = next_special(t_, i_, 0);
                if (i_ >= t_.size()) return;
                if (t_[i_] == '<') return open_markup();
                if (t_[i_] == '&') return reference(false);
                return character(false);
            case State::markup:
                return markup();
            case State::end_tag:
            case State::declaration:
                if (c == '<') return broken_tag();
                if (u >= 0x80 || u < 0x20) return character(false);
                ++i_;
                if (c == '>') enter(State::content);
                return;
            case State::comment:
                return until_close('-', 2);
            case State::cdata:
                return until_close(']', 2);
            case State::instruction:
                return until_close('?', 1);
            case State::tag_name:
            case State::attribute_name:
                while (i_ < t_.size() && is_xml_name_byte(t_[i_])) ++i_;
                if (i_ >= t_.size()) return;
                break;
            case State::tag_space: {
                if (is_xml_space(c) || c == '/') {
                    ++i_;
                    return;
                }
                if (c == '<') return broken_tag();
                if (c == '>') {
                    ++i_;
                    return enter(State::content);
                }
                // Whether it declares a namespace is known six bytes on.
                const std::string_view rest = t_.substr(i_);
                if (!final_ && rest.size() < 6 &&
                    std::string_view("xmlns").starts_with(
                        rest.substr(0, std::min<std::size_t>(5, rest.size())))) {
                    return hold();
                }
                start_attribute();
                if (rest.starts_with("xmlns") &&
                    (rest.size() == 5 || rest[5] == ':' || !is_xml_name_byte(rest[5])) &&
                    !f_.dropping_) {
                    flush(i_);
                    f_.dropping_ = true;
                }
                // The usual name="value" at once, when this piece holds it.
                std::size_t j = i_;
                while (j < t_.size() && is_xml_name_byte(t_[j])) ++j;
                if (j > i_ && j + 1 < t_.size() && t_[j] == '=' &&
                    (t_[j + 1] == '"' || t_[j + 1] == '\'')) {
                    f_.quote_ = t_[j + 1];
                    i_ = j + 2;
                    return begin_value();
                }
                return enter(c == '"' || c == '\'' ? State::attribute_equals
                                                   : State::attribute_name);
            }
            case State::attribute_equals:
                if (is_xml_space(c) || c == '=') {
                    ++i_;
                    return;
                }
                if (c == '<') return broken_tag();
                if (c == '"' || c == '\'') {
                    f_.quote_ = c;
                    ++i_;
                    return begin_value();
                }
                if (c == '>' || c == '/') return enter(State::tag_space);
                // A name where a value belongs: no well-formed element, but
                // still one more attribute to count.
                return enter(State::tag_space);
            case State::attribute_value:
                if (f_.dropping_) {
                    const void* end = std::memchr(t_.data() + i_, f_.quote_, t_.size() - i_);
                    if (!end) {
                        i_ = t_.size();
                        return;
                    }
                    i_ = static_cast<const char*>(end) - t_.data() + 1;
                    copied_ = i_;
                    return enter(State::tag_space);
                }
                i_ = next_special(t_, i_, f_.quote_);
                if (i_ >= t_.size()) return;
                if (t_[i_] == f_.quote_) {
                    end_value();
                    ++i_;
                    return;
                }
                if (t_[i_] == '&') return reference(true);
                if (t_[i_] == '<') return inner_markup(true);
                return character(true);
        }
        // After an element's or an attribute's name.
        const char next = t_[i_];
        if (next == '<') return broken_tag();
        const auto b = static_cast<unsigned char>(next);
        if (b >= 0x80 || (b < 0x20 && !is_xml_space(next))) {
            if (f_.dropping_) {
                ++i_;
                return;
            }
            return character(false);
        }
        if (f_.state_ == State::tag_name) {
            if (next == '>') {
                ++i_;
                return enter(State::content);
            }
            if (is_xml_space(next) || next == '/') return enter(State::tag_space);
            ++i_;  // a byte no name holds: libxml2 will say so
            return;
        }
        if (next == '>' || next == '/') return enter(State::tag_space);
        if (next == '=' || is_xml_space(next)) return enter(State::attribute_equals);
        if (next == '"' || next == '\'') return enter(State::attribute_equals);
        ++i_;
    }

    XmlInputFilter& f_;
    std::string_view t_;
    std::string& out_;
    std::size_t out_start_;
    bool final_;
    // Before this index a "<" inside a value or a dropped construct was
    // found to be text already.
    std::size_t quiet_;
    std::size_t i_ = 0;
    std::size_t copied_ = 0;
    bool held_ = false;
};

void XmlInputFilter::feed(std::string_view data, std::string& out) {
    run(data, out, false);
}

void XmlInputFilter::finish(std::string& out) {
    run({}, out, true);
}

void XmlInputFilter::run(std::string_view data, std::string& out, bool final) {
    if (pending_.empty()) {
        Run(*this, data, out, final).go();
        return;
    }
    std::string text = std::move(pending_);
    pending_.clear();
    text.append(data);
    Run(*this, text, out, final).go();
}

}  // namespace pv::engine::android
