// The engine error codes the consumer extraction passes on as error_kind,
// and the sentences the user sees for the codes that have one of their own.
#pragma once

#include <string_view>

namespace pv {

// True for a code of CONSUMER_ENGINE_ERROR_CODES (99 codes).
bool is_consumer_engine_error_code(std::string_view code);

// The sentence for an engine code: its own, or the general sentence.
std::string_view consumer_engine_error_sentence(std::string_view code);

inline constexpr std::string_view CONSUMER_EXTRACTION_GENERAL_SENTENCE =
    "Consumer extraction could not be completed. Check your sources and try again.";

}  // namespace pv
