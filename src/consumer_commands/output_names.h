// File names under which a conversation is delivered: built from the other
// person's name and the last digits of their number, plus a fresh 8-digit id
// drawn from a process-wide sequence so two suggestions never collide within
// one run of the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/command_outcome.h"
#include "common/owner_slug.h"
#include "common/result.h"

namespace pv::consumer_commands {

struct OutputNameSuggestions {
    std::string consumer_pdf_name;
    std::string evidence_pack_zip_name;
    std::string output_id8;
};

// The next value of OUTPUT_ID_SEQUENCE as 8 lower-case hexadecimal digits.
// The sequence is seeded once, from a random version-4 UUID, and wraps from
// ffffffff to 00000000.
std::string next_output_id8();

// The owner part of the names (common/owner_slug.h), shared with the engine.
using pv::owner_slug;

// "unknown" for a blank ending, the four digits otherwise; anything else is
// the code "phone_ending_invalid".
Result<std::string, std::string> phone_ending_part(std::string_view phone_ending);

// The names for one call; the failure is a PdfGenErr code.
Result<OutputNameSuggestions, std::string> output_name_suggestions(std::string_view phone_owner,
                                                                   std::string_view phone_ending);

std::string output_name_suggestions_json(const OutputNameSuggestions& names);

// The body of the suggest_output_names command.
CommandOutcome suggest_output_names(const std::string& phone_owner,
                                    const std::string& phone_ending);

// Test seam: the value the next call of next_output_id8 hands out (seeds the
// sequence if it was not seeded yet).
void set_output_id_sequence_for_test(std::uint32_t next_value);

}  // namespace pv::consumer_commands
