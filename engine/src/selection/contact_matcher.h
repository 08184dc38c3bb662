// The chosen person as a phone number. A handle matches when libphonenumber
// calls the two numbers the same (exact or national-number match), the handle
// read under the contact's own region; never a substring test.
//
// The same reading names the person behind any handle (`identify`): one key
// for every way a source spells one number ("+12025550143", "(202) 555-0143",
// "202-555-0143", "＋１２０２５５５０１４３"), so that readers build one
// participant per person and one conversation per set of people.
//
// libphonenumber's cost grows with the square of the text it reads (a
// 250-character handle costs hundreds of ordinary ones), so what reaches it
// is bounded: digits in any script are read as ASCII first (phone_text.h); a
// text of digits and plain punctuation is parsed as its digits alone, which
// reads the same, and any other text only when it is as short as a written
// number. `matches` also turns away at once every text in which her number's
// last digits do not stand together, which is nearly every other person's
// number, so that other people's records cost next to nothing.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine_error.h"

namespace i18n::phonenumbers {
class PhoneNumber;
}

namespace pv::engine {

struct PhoneText;

// libphonenumber's own bound on what it parses (in its later versions).
inline constexpr std::size_t kMaxPhoneNumberLength = 250;
// A text of digits and plain punctuation with more digits than this is no
// number: a national number (17 at most), its country code (3), an
// international prefix (8, Australia's longest) and a national prefix with a
// carrier code (5) are 33, and libphonenumber reads no more; the rest is
// room for what its metadata may gain.
inline constexpr std::size_t kMaxPhoneNumberDigits = 40;
// Any other text is read by libphonenumber as it stands, at a cost that grows
// with the square of its length: one longer than this many characters (its
// digits in ASCII) is no number. Written numbers with an extension, vanity
// letters or "tel:" are shorter ("+1 (415) 555-0100 extension 12345" is 33).
inline constexpr std::size_t kMaxWrittenNumberLength = 40;

class ContactMatcher {
  public:
    // The contact as the interface sends it: E.164 ("+15551234567").
    static EngineResult<ContactMatcher> create(std::string_view contact);

    struct Person {
        // The number in E.164 (with ";ext=" and the extension when it has
        // one), the contact's own E.164 for every handle that is hers; for a
        // handle that reads as no number, its digits (a leading "+" kept)
        // when it holds three or more, else the handle in lower case.
        std::string key;
        bool is_contact = false;
    };
    Person identify(std::string_view handle) const;
    // identify(handle).is_contact, without reading the handle as a number
    // when her number's last digits are not in it.
    bool matches(std::string_view handle) const;
    // identify(handle) when matches(handle) had to read the handle to tell;
    // empty when it did not (the handle is not hers).
    std::optional<Person> identify_if_maybe_hers(std::string_view handle) const;

    const std::string& e164() const { return e164_; }
    const std::string& region() const { return region_; }
    const std::string& input() const { return input_; }

  private:
    Person identify(std::string_view handle, const PhoneText& text) const;

    std::string input_;
    std::string e164_;
    std::string region_;
    // The last digits of her national number: every text that reads as her
    // number holds them side by side (see matches).
    std::string tail_;
    std::shared_ptr<const i18n::phonenumbers::PhoneNumber> number_;
};

}  // namespace pv::engine
