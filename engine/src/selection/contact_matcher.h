// The chosen person as a phone number. A handle matches when libphonenumber
// calls the two numbers the same (exact or national-number match), the handle
// read under the contact's own region; never a substring test.
//
// The same reading names the person behind any handle (`identify`): one key
// for every way a source spells one number ("+12025550143", "(202) 555-0143",
// "202-555-0143", "＋１２０２５５５０１４３"), so that readers build one
// participant per person and one conversation per set of people. Digits of
// every script are read as ASCII first (phone_text.h). Text longer than any
// phone number (kMaxPhoneNumberLength, libphonenumber's own bound on what it
// parses) is no number and never reaches the parser, whose cost grows with
// the square of the text's length.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/engine_error.h"

namespace i18n::phonenumbers {
class PhoneNumber;
}

namespace pv::engine {

inline constexpr std::size_t kMaxPhoneNumberLength = 250;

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
    bool matches(std::string_view handle) const { return identify(handle).is_contact; }

    const std::string& e164() const { return e164_; }
    const std::string& region() const { return region_; }
    const std::string& input() const { return input_; }

  private:
    std::string input_;
    std::string e164_;
    std::string region_;
    std::shared_ptr<const i18n::phonenumbers::PhoneNumber> number_;
};

}  // namespace pv::engine
