#include "selection/contact_matcher.h"

#include <phonenumbers/logger.h>
#include <phonenumbers/phonenumberutil.h>

#include <mutex>

namespace pv::engine {

namespace {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

PhoneNumberUtil& phone_util() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The library logs parse failures; the engine keeps its output to itself.
        PhoneNumberUtil::GetInstance()->SetLogger(new i18n::phonenumbers::NullLogger());
    });
    return *PhoneNumberUtil::GetInstance();
}

bool looks_like_phone(std::string_view handle) {
    if (handle.find('@') != std::string_view::npos) return false;
    int digits = 0;
    for (char c : handle) {
        if (c >= '0' && c <= '9') ++digits;
    }
    return digits >= 3;
}

}  // namespace

EngineResult<ContactMatcher> ContactMatcher::create(std::string_view contact) {
    auto& util = phone_util();
    PhoneNumber number;
    std::string text(contact);
    if (text.empty() || text[0] != '+' ||
        util.Parse(text, "ZZ", &number) != PhoneNumberUtil::NO_PARSING_ERROR ||
        !util.IsPossibleNumber(number)) {
        return fail(
            request_error("invalid_consumer_contact",
                          "The other person's number must be a full international number."));
    }
    ContactMatcher matcher;
    matcher.input_ = text;
    util.Format(number, PhoneNumberUtil::E164, &matcher.e164_);
    util.GetRegionCodeForNumber(number, &matcher.region_);
    // Numbers the metadata cannot place exactly (reserved or new ranges) are
    // read under the main region of their country code.
    if (matcher.region_.empty() || matcher.region_ == "ZZ") {
        util.GetRegionCodeForCountryCode(number.country_code(), &matcher.region_);
    }
    if (matcher.region_.empty() || matcher.region_ == "ZZ") {
        // Non-geographic numbers: national forms cannot be read, E.164 still matches.
        matcher.region_ = "ZZ";
    }
    return matcher;
}

bool ContactMatcher::matches(std::string_view handle) const {
    if (!looks_like_phone(handle)) return false;
    auto& util = phone_util();
    PhoneNumber contact;
    PhoneNumber other;
    if (util.Parse(e164_, "ZZ", &contact) != PhoneNumberUtil::NO_PARSING_ERROR) return false;
    if (util.Parse(std::string(handle), region_, &other) != PhoneNumberUtil::NO_PARSING_ERROR) {
        return false;
    }
    auto match = util.IsNumberMatch(contact, other);
    return match == PhoneNumberUtil::EXACT_MATCH || match == PhoneNumberUtil::NSN_MATCH;
}

}  // namespace pv::engine
