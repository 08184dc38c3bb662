// Where run_extraction puts the bundle folder.
#include <gtest/gtest.h>

#include "consumer_commands/run_extraction.h"

namespace pv::consumer_commands {
namespace {

TEST(BundleFolder, derivation_table) {
    struct Case {
        std::optional<std::string> backup_path;
        std::optional<std::string> bundle_dir;
        std::string folder;
    };
    const Case cases[] = {
        {"/Users/j/Backup/0000-1111", std::nullopt,
         "/Users/j/Backup/palvatrenook_output/Palvatrenook_bundle"},
        {"/Users/j/Backup/0000-1111/", std::nullopt,
         "/Users/j/Backup/palvatrenook_output/Palvatrenook_bundle"},
        {"/Users/j/Backup/0000-1111", " \t\u3000",
         "/Users/j/Backup/palvatrenook_output/Palvatrenook_bundle"},
        {"/Users/j/Backup/0000-1111", " /picked", " /picked/Palvatrenook_bundle"},
        {"/Users/j/Backup/0000-1111", "/picked/", "/picked/Palvatrenook_bundle"},
        {std::nullopt, std::nullopt, "palvatrenook_output/Palvatrenook_bundle"},
        {"backup", std::nullopt, "palvatrenook_output/Palvatrenook_bundle"},
        {"", std::nullopt, "palvatrenook_output/Palvatrenook_bundle"},
        {"/", std::nullopt, "palvatrenook_output/Palvatrenook_bundle"},
        {"/backup", std::nullopt, "/palvatrenook_output/Palvatrenook_bundle"},
        {"rel/backup", std::nullopt, "rel/palvatrenook_output/Palvatrenook_bundle"},
        {std::nullopt, "", "palvatrenook_output/Palvatrenook_bundle"},
    };
    for (const auto& c : cases) {
        ExtractionRequest request;
        request.backup_path = c.backup_path;
        request.bundle_dir = c.bundle_dir;
        EXPECT_EQ(bundle_folder(request), c.folder)
            << c.backup_path.value_or("<none>") << " | " << c.bundle_dir.value_or("<none>");
    }
}

}  // namespace
}  // namespace pv::consumer_commands
