// The wording of dates, sizes and counts in the PDF. Every time printed is
// UTC and says so; a reader in another time zone must not have to guess.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pv::render {

// minutes: the source gives the time to the minute ("14:02 UTC"); it is
// written so unless the instant has seconds all the same (a time zone whose
// offset had them).
std::string utc_date_time(std::int64_t ms, bool minutes = false);  // "5 March 2024, 14:02:37 UTC"
std::string utc_day_heading(std::int64_t ms);                      // "Tuesday, 5 March 2024"
std::string utc_date(std::int64_t ms);                             // "5 March 2024"
std::string utc_time(std::int64_t ms, bool minutes = false);       // "14:02:37 UTC"
std::int64_t utc_day_number(std::int64_t ms);     // days since 1970, for day changes
std::string file_size_text(std::uint64_t bytes);  // "812 bytes", "35 KB", "2.1 MB"
std::string count_text(std::uint64_t n);          // "12,345"
std::string plural(std::uint64_t n, const char* one, const char* many);  // "1 message"

// Whether text holds anything that reads right to left: Hebrew or Arabic
// letters, Arabic digits, a mark that turns the direction.
bool has_right_to_left(const std::string& text);
// The parts of one line joined by " · ", each set apart from its
// neighbours' directions (between U+2068 and U+2069) when one of them reads
// right to left: a Hebrew notice, its time and its service each read in
// their own direction. A line all left to right needs nothing set apart,
// and pango lays it out faster without.
std::string line_of_parts(const std::vector<std::string>& parts);
// A text set apart from its neighbours' directions, where it needs to be: a
// number after a right-to-left name stays after it.
std::string isolated(const std::string& text);

// Written as a phone number: three digits or more and only the marks numbers
// are written with ("+44 7911 123456", "(202) 555-0147"); not a name, an
// e-mail address or an id.
bool is_phone_text(const std::string& text);
// A person as every part of the PDF names them: "Noor Haddad
// (+447911123456)", the name alone, or the number alone (also where the
// source's name for them is the number written another way). Empty when
// both are.
std::string person_text(const std::string& name, const std::string& number);
// The two parts person_text joins: what names the person (the name, else
// the number) and, after a name, " (<number>)" or nothing.
struct PersonParts {
    std::string lead;
    std::string tail;
};
PersonParts person_parts(const std::string& name, const std::string& number);

// The chosen person where no source gives her name.
inline constexpr const char* kUnknownContact = "unknown contact";

struct DocumentSummary;
// The contact as every part of the PDF names her: her name, else "unknown
// contact"; her number only where a source holds it (else "").
std::string shown_contact_name(const DocumentSummary& summary);
std::string shown_contact_number(const DocumentSummary& summary);

}  // namespace pv::render
