#include "selection/contact_matcher.h"

#include <phonenumbers/logger.h>
#include <phonenumbers/phonenumberutil.h>

#include <mutex>

#include "selection/phone_text.h"

namespace pv::engine {

namespace {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

// How many of her national number's last digits a handle must hold side by
// side to be read as hers at all. libphonenumber builds a national number
// from the handle's digits (letters on the keypad, in a vanity number)
// by taking away what stands before it (international and national
// prefixes, the country code) and after it (an extension, a second number);
// the rules that rewrite a national prefix put a few digits before the rest
// (an area code) but keep at least the number's last five as written.
constexpr std::size_t kTailDigits = 4;

PhoneNumberUtil& phone_util() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The library logs parse failures; the engine keeps its output to itself.
        PhoneNumberUtil::GetInstance()->SetLogger(new i18n::phonenumbers::NullLogger());
    });
    return *PhoneNumberUtil::GetInstance();
}

// Every reading of a text as a phone number goes through here: an e-mail
// address, a text with fewer than three digits, and a text longer or with
// more digits than any number are none, and reach no parser.
bool parse_phone(std::string_view raw, const PhoneText& text, const std::string& region,
                 PhoneNumber* number) {
    if (raw.size() > kMaxPhoneNumberLength || text.has_at || text.digits < 3) return false;
    if (text.plain ? text.digits > kMaxPhoneNumberDigits
                   : text.characters > kMaxWrittenNumberLength) {
        return false;
    }
    return phone_util().Parse(text.plain ? *text.plain : text.text, region, number) ==
           PhoneNumberUtil::NO_PARSING_ERROR;
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Whether her number's last digits stand side by side in the text's digits,
// read with its letters on the keypad or without them (libphonenumber reads
// letters only where a text holds three or more).
bool holds_tail(const PhoneText& text, std::string_view tail) {
    // RFC 3966 puts the digits of a phone-context before the number's own.
    if (text.text.find(";phone-context=") != std::string::npos) return true;
    std::string with_letters;
    std::string digits_only;
    for (char c : text.text) {
        if (c >= '0' && c <= '9') {
            with_letters.push_back(c);
            digits_only.push_back(c);
        } else if (char key = keypad_digit(c)) {
            with_letters.push_back(key);
        }
    }
    return digits_only.find(tail) != std::string::npos ||
           (with_letters.size() > digits_only.size() &&
            with_letters.find(tail) != std::string::npos);
}

}  // namespace

EngineResult<ContactMatcher> ContactMatcher::create(std::string_view contact) {
    auto& util = phone_util();
    auto number = std::make_shared<PhoneNumber>();
    if (contact.empty() || contact[0] != '+' ||
        !parse_phone(contact, read_phone_text(contact), "ZZ", number.get()) ||
        !util.IsPossibleNumber(*number)) {
        return fail(
            request_error("invalid_consumer_contact",
                          "The other person's number must be a full international number."));
    }
    ContactMatcher matcher;
    matcher.input_ = std::string(contact);
    util.Format(*number, PhoneNumberUtil::E164, &matcher.e164_);
    util.GetRegionCodeForNumber(*number, &matcher.region_);
    // Numbers the metadata cannot place exactly (reserved or new ranges) are
    // read under the main region of their country code.
    if (matcher.region_.empty() || matcher.region_ == "ZZ") {
        util.GetRegionCodeForCountryCode(number->country_code(), &matcher.region_);
    }
    if (matcher.region_.empty() || matcher.region_ == "ZZ") {
        // Non-geographic numbers: national forms cannot be read, E.164 still matches.
        matcher.region_ = "ZZ";
    }
    // The contact as it is matched: her E.164 read back, without what the
    // input may have carried beyond it.
    if (!parse_phone(matcher.e164_, read_phone_text(matcher.e164_), "ZZ", number.get())) {
        return fail(
            request_error("invalid_consumer_contact",
                          "The other person's number must be a full international number."));
    }
    const std::string national = std::to_string(number->national_number());
    matcher.tail_ = national.substr(national.size() - std::min(national.size(), kTailDigits));
    matcher.number_ = std::move(number);
    return matcher;
}

ContactMatcher::Person ContactMatcher::identify(std::string_view handle) const {
    return identify(handle, read_phone_text(handle));
}

ContactMatcher::Person ContactMatcher::identify(std::string_view handle,
                                                const PhoneText& text) const {
    auto& util = phone_util();
    PhoneNumber other;
    if (!parse_phone(handle, text, region_, &other)) {
        const bool phone_like = !text.has_at && text.digits >= 3;
        if (!phone_like) return {lower_ascii(handle), false};
        std::string digits;
        for (char c : text.text) {
            if ((c >= '0' && c <= '9') || (c == '+' && digits.empty())) digits.push_back(c);
        }
        return {std::move(digits), false};
    }
    const auto match = util.IsNumberMatch(*number_, other);
    if (match == PhoneNumberUtil::EXACT_MATCH || match == PhoneNumberUtil::NSN_MATCH) {
        return {e164_, true};
    }
    Person person;
    util.Format(other, PhoneNumberUtil::E164, &person.key);
    if (other.has_extension() && !other.extension().empty()) {
        person.key += ";ext=" + other.extension();
    }
    return person;
}

bool ContactMatcher::matches(std::string_view handle) const {
    auto person = identify_if_maybe_hers(handle);
    return person && person->is_contact;
}

std::optional<ContactMatcher::Person> ContactMatcher::identify_if_maybe_hers(
    std::string_view handle) const {
    if (handle.size() > kMaxPhoneNumberLength) return std::nullopt;
    const PhoneText text = read_phone_text(handle);
    if (text.has_at || text.digits < 3 || !holds_tail(text, tail_)) return std::nullopt;
    return identify(handle, text);
}

}  // namespace pv::engine
