// Every code the engine can answer (its own list, which the compiler holds its
// call sites to) must be known on the other side of each process boundary: to
// the host's extraction command, which passes on only the codes it lists, and
// then to the interface's report, which records only the codes it lists. A new
// engine code fails here until it is added to both or to an exception below.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "consumer_commands/consumer_engine_error_codes.h"
#include "core/error_code.h"

namespace {

// Engine codes the extraction command answers with no error kind of its own,
// by design: the process contract's own failures, and the codes of the
// later steps (PDF, delivery, share ZIP, backup inspection), whose host
// commands pass the engine's code on unfiltered.
const std::set<std::string> kNotPassedOnByExtraction = {
    // The process contract.
    "engine_crashed",
    "engine_internal_error",
    "invalid_engine_arguments",
    "invalid_request",
    "unknown_subcommand",
    "temporary_directory_unavailable",
    "work_directory_unavailable",
    // A selection the interface checks before it sends it: a contact that is
    // no full international number, a start day that is no day. (A bad end
    // day answers the listed invalid_consumer_end_date.)
    "invalid_consumer_contact",
    "invalid_consumer_start_date",
    // The SMS backup reader's XML parser cannot start.
    "xml_reader_failed",
    // The later steps, read from a registered stage.
    "consumer_private_stage_unsafe",
    "consumer_stage_compacted",
    "consumer_export_failed",
    "consumer_share_zip_failed",
};

// Codes the extraction command passes on that the interface's report records
// as "not_recorded"; the user still sees the host's sentence for each.
const std::set<std::string> kNotRecordedByInterface = {
    "ios_database_ambiguous",        "ios_database_file_missing", "ios_database_reference_missing",
    "ios_database_unsafe_reference", "ios_manifest_missing",      "ios_manifest_unreadable",
};

std::set<std::string> interface_backend_codes() {
    std::ifstream in(PV_INTERFACE_VOCABULARIES);
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    const std::string start = "export const backendErrorCodes";
    const auto begin = source.find(start);
    EXPECT_NE(begin, std::string::npos) << PV_INTERFACE_VOCABULARIES;
    if (begin == std::string::npos) return {};
    const auto end = source.find("];", begin);
    const std::string list = source.substr(begin, end - begin);
    std::set<std::string> codes;
    const std::regex quoted("\"([a-z0-9_]+)\"");
    for (std::sregex_iterator it(list.begin(), list.end(), quoted), last; it != last; ++it) {
        codes.insert((*it)[1]);
    }
    return codes;
}

TEST(EngineErrorCodes, every_engine_code_is_passed_on_by_the_host_or_named_as_not) {
    for (std::string_view view : pv::engine::kEngineErrorCodes) {
        const std::string code(view);
        const bool passed_on = pv::is_consumer_engine_error_code(code);
        const bool excepted = kNotPassedOnByExtraction.count(code) > 0;
        EXPECT_TRUE(passed_on != excepted)
            << code
            << (passed_on ? ": listed by the host and named as not passed on"
                          : ": neither listed by the host nor named as not passed on");
    }
    for (const std::string& code : kNotPassedOnByExtraction) {
        EXPECT_TRUE(std::binary_search(pv::engine::kEngineErrorCodes.begin(),
                                       pv::engine::kEngineErrorCodes.end(), code))
            << code << ": named here but no longer answered by the engine";
    }
}

TEST(EngineErrorCodes, every_code_the_host_passes_on_is_known_to_the_interface_report) {
    const std::set<std::string> interface_codes = interface_backend_codes();
    ASSERT_FALSE(interface_codes.empty());
    for (std::string_view view : pv::engine::kEngineErrorCodes) {
        const std::string code(view);
        if (!pv::is_consumer_engine_error_code(code)) continue;
        const bool known = interface_codes.count(code) > 0;
        const bool excepted = kNotRecordedByInterface.count(code) > 0;
        EXPECT_TRUE(known != excepted)
            << code
            << (known ? ": in the interface's list and named as not recorded"
                      : ": missing from the interface's list");
    }
}

}  // namespace
