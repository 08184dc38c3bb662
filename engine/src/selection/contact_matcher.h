// The chosen person as a phone number. A handle matches when libphonenumber
// calls the two numbers the same (exact or national-number match), the handle
// read under the contact's own region; never a substring test.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/engine_error.h"

namespace pv::engine {

class ContactMatcher {
  public:
    // The contact as the interface sends it: E.164 ("+15551234567").
    static EngineResult<ContactMatcher> create(std::string_view contact);

    bool matches(std::string_view handle) const;
    const std::string& e164() const { return e164_; }
    const std::string& region() const { return region_; }
    const std::string& input() const { return input_; }

  private:
    std::string input_;
    std::string e164_;
    std::string region_;
};

}  // namespace pv::engine
