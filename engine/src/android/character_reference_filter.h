// Rewrites the character references of an SMS backup that libxml2 refuses,
// while the file streams through.
//
// SMS Backup & Restore writes each emoji outside the Basic Multilingual
// Plane as two references to its UTF-16 surrogates ("&#55357;&#56832;"),
// which XML forbids. Each such pair becomes one reference to the real
// character ("&#128512;"); a surrogate without its partner, and a reference
// to a character XML 1.0 forbids (controls other than tab, line feed and
// carriage return, U+FFFE, U+FFFF), becomes U+FFFD. The output is never
// longer than the input.
#pragma once

#include <string>
#include <string_view>

namespace pv::engine::android {

class CharacterReferenceFilter {
  public:
    // Appends the filtered form of data to out. A reference cut by the end of
    // data is held back until the next call.
    void feed(std::string_view data, std::string& out);
    // The held-back tail, now that no more input follows.
    void finish(std::string& out);

  private:
    void run(std::string_view data, std::string& out, bool final);

    std::string pending_;
};

}  // namespace pv::engine::android
