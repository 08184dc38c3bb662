#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/paths.h"
#include "consumer_workspace/consumer_workspace_registry.h"
#include "fake_engine_support.h"

using pv::ConsumerWorkspaceRegistry;
using pv::WorkspaceCode;
namespace fs = std::filesystem;

namespace {

const std::string HEX32 = "0123456789abcdef0123456789abcdef";
const std::string HEX64 = HEX32 + HEX32;

void touch(const std::string& path, const std::string& content = "{}") {
    std::ofstream(path) << content;
}

bool exists_no_follow(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

void fill_stage(const std::string& stage) {
    touch(stage + "/extract.json");
    touch(stage + "/consumer_stage.json");
    ::mkdir((stage + "/attachments").c_str(), 0700);
    touch(stage + "/attachments/" + HEX64 + ".jpg", "jpeg");
}

std::optional<WorkspaceCode> code_of(const pv::Status<WorkspaceCode>& s) {
    if (s.ok()) return std::nullopt;
    return s.error();
}
template <typename T>
std::optional<WorkspaceCode> code_of(const pv::Result<T, WorkspaceCode>& r) {
    if (r.ok()) return std::nullopt;
    return r.error();
}

class RegistryTest : public ::testing::Test {
  protected:
    std::string tmp() const { return dir_.tmp(); }
    std::string make_dir(const std::string& name) {
        std::string path = tmp() + "/" + name;
        ::mkdir(path.c_str(), 0700);
        return path;
    }
    pv::test::PrivateTempDir dir_;
    ConsumerWorkspaceRegistry registry_;
};

TEST_F(RegistryTest, NameAndPlaceRules) {
    const std::string session = "palvatrenook-consumer-" + HEX32;
    const std::string loose = "palvatrenook-consumer-abcdefgh";
    make_dir(session);
    make_dir(loose);
    make_dir("palvatrenook-consumer-" + std::string("0123456789ABCDEF0123456789abcdef"));
    make_dir("elsewhere");
    make_dir("elsewhere/" + session);
    std::string linked_tmp = dir_.root() + "/linked-tmp";
    ASSERT_EQ(::symlink(tmp().c_str(), linked_tmp.c_str()), 0);
    std::string stage_link = tmp() + "/palvatrenook-consumer-" + std::string(32, 'a');
    ASSERT_EQ(::symlink((tmp() + "/" + session).c_str(), stage_link.c_str()), 0);

    using C = WorkspaceCode;
    struct Case {
        std::string path;
        std::optional<C> expected, safe, session;
    };
    const std::optional<C> ok;
    const Case cases[] = {
        {tmp() + "/" + session, ok, ok, ok},
        {tmp() + "//" + session + "/", ok, ok, ok},
        {linked_tmp + "/" + session, ok, ok, ok},  // parent compared in canonical form
        {tmp() + "/" + loose, ok, ok, C::Unsafe},
        {"palvatrenook-consumer-" + HEX32, C::Unsafe, C::Unsafe, C::Unsafe},
        {tmp() + "/elsewhere/" + session, C::Unsafe, C::Unsafe, C::Unsafe},
        {tmp() + "/palvatrenook-consumer-0123456789ABCDEF0123456789abcdef", C::Unsafe, C::Unsafe,
         C::Unsafe},
        {stage_link, ok, C::Unsafe, C::Unsafe},  // a stage that is itself a link
        {tmp() + "/palvatrenook-consumer-", C::Unsafe, C::Unsafe, C::Unsafe},
        {tmp() + "/palvatrenook-consumer-" + std::string(65, 'a'), C::Unsafe, C::Unsafe, C::Unsafe},
        {tmp() + "/palvatrenook-consumer-" + std::string(64, 'a'), ok, C::Unsafe, C::Unsafe},
        {tmp() + "/" + session + "/..", C::Unsafe, C::Unsafe, C::Unsafe},
        {tmp() + std::string("/\0", 2) + session, C::Unsafe, C::Unsafe, C::Unsafe},
        {tmp() + "/palvatrenook-consumer-abc.defgh", C::Unsafe, C::Unsafe, C::Unsafe},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(code_of(pv::expected_root(c.path)), c.expected);
        EXPECT_EQ(code_of(pv::safe_root(c.path)), c.safe);
        EXPECT_EQ(code_of(pv::safe_session_root(c.path)), c.session);
        EXPECT_EQ(pv::is_private_session_workspace(c.path), !c.session.has_value());
    }
    EXPECT_EQ(pv::expected_root(linked_tmp + "/" + session).value(),
              pv::paths::canonical(tmp()).value() + "/" + session);
}

TEST_F(RegistryTest, ContentsRules) {
    using C = WorkspaceCode;
    struct Case {
        const char* name;
        std::function<void(const std::string&)> build;
        std::optional<C> code;
    };
    const Case cases[] = {
        {"empty", [](const std::string&) {}, std::nullopt},
        {"full stage",
         [](const std::string& s) {
             fill_stage(s);
             touch(s + "/consumer_receipts.json");
             touch(s + "/attachments/" + HEX64 + ".abcdefghi0");
         },
         std::nullopt},
        {"link named extract.json",
         [](const std::string& s) {
             touch(s + "/../target.json");
             ASSERT_EQ(::symlink((s + "/../target.json").c_str(), (s + "/extract.json").c_str()),
                       0);
         },
         C::Unsafe},
        {"sub-folder in attachments",
         [](const std::string& s) {
             fill_stage(s);
             ::mkdir((s + "/attachments/" + HEX64 + ".jpg2").c_str(), 0700);
         },
         C::Unsafe},
        {"63 hex digits",
         [](const std::string& s) {
             fill_stage(s);
             touch(s + "/attachments/" + HEX64.substr(1) + ".jpg");
         },
         C::Unsafe},
        {"65 hex digits",
         [](const std::string& s) {
             fill_stage(s);
             touch(s + "/attachments/" + HEX64 + "a.jpg");
         },
         C::Unsafe},
        {"upper-case hex",
         [](const std::string& s) {
             fill_stage(s);
             touch(s + "/attachments/" + std::string(64, 'A') + ".jpg");
         },
         C::Unsafe},
        {"two dots",
         [](const std::string& s) {
             fill_stage(s);
             touch(s + "/attachments/" + HEX64 + ".tar.gz");
         },
         C::Unsafe},
        {"11-character extension",
         [](const std::string& s) {
             fill_stage(s);
             touch(s + "/attachments/" + HEX64 + ".abcdefghijk");
         },
         C::Unsafe},
        {"upper-case extension",
         [](const std::string& s) {
             fill_stage(s);
             touch(s + "/attachments/" + HEX64 + ".JPG");
         },
         C::Unsafe},
        {"empty extension",
         [](const std::string& s) {
             fill_stage(s);
             touch(s + "/attachments/" + HEX64 + ".");
         },
         C::Unsafe},
        {"link in attachments",
         [](const std::string& s) {
             fill_stage(s);
             ASSERT_EQ(::symlink((s + "/extract.json").c_str(),
                                 (s + "/attachments/" + HEX64 + ".png").c_str()),
                       0);
         },
         C::Unsafe},
        {"extra top-level file",
         [](const std::string& s) {
             fill_stage(s);
             touch(s + "/bundle_manifest.json");
         },
         C::Unsafe},
        {"attachments as a file", [](const std::string& s) { touch(s + "/attachments"); },
         C::Unsafe},
        {"extract.json as a folder",
         [](const std::string& s) { ::mkdir((s + "/extract.json").c_str(), 0700); }, C::Unsafe},
        {"name not UTF-8", [](const std::string& s) { touch(s + "/\xFF"); }, C::Unsafe},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string stage = make_dir("case" + std::to_string(n++));
        c.build(stage);
        EXPECT_EQ(code_of(pv::safe_owned_contents(stage)), c.code);
    }
    EXPECT_EQ(code_of(pv::safe_owned_contents(tmp() + "/missing")), C::CleanupFailed);
}

TEST_F(RegistryTest, BeginRegisterDiscard) {
    auto stage = registry_.begin_session();
    ASSERT_TRUE(stage.ok());
    struct stat st {};
    ASSERT_EQ(::lstat(stage->c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(pv::is_private_session_workspace(*stage));
    EXPECT_EQ(pv::paths::parent(*stage).value(), pv::paths::canonical(tmp()).value());

    // An empty stage passes the contents rule but cannot be registered.
    EXPECT_EQ(code_of(registry_.register_session(*stage)), WorkspaceCode::Unsafe);
    fill_stage(*stage);
    EXPECT_TRUE(registry_.register_session(*stage + "/").ok());
    EXPECT_EQ(code_of(registry_.register_session(*stage)), WorkspaceCode::NotOwned);
    EXPECT_EQ(code_of(registry_.abort_session(*stage)), WorkspaceCode::NotOwned);

    EXPECT_TRUE(registry_.discard(*stage).ok());
    EXPECT_FALSE(exists_no_follow(*stage));
    EXPECT_EQ(code_of(registry_.discard(*stage)), WorkspaceCode::NotOwned);
    EXPECT_EQ(registry_.discard_all(), 0u);
}

TEST_F(RegistryTest, OnlyOwnedStagesAreRemoved) {
    const std::string foreign = make_dir("palvatrenook-consumer-" + HEX32);
    fill_stage(foreign);
    EXPECT_EQ(code_of(registry_.discard(foreign)), WorkspaceCode::NotOwned);
    EXPECT_EQ(code_of(registry_.register_session(foreign)), WorkspaceCode::NotOwned);
    EXPECT_EQ(code_of(registry_.abort_session(foreign)), WorkspaceCode::NotOwned);
    // discard checks the name before the set; the others the set first.
    EXPECT_EQ(code_of(registry_.discard("relative/palvatrenook-consumer-" + HEX32)),
              WorkspaceCode::Unsafe);
    EXPECT_EQ(code_of(registry_.abort_session("relative")), WorkspaceCode::NotOwned);

    auto in_progress = registry_.begin_session();
    ASSERT_TRUE(in_progress.ok());
    fill_stage(*in_progress);
    EXPECT_EQ(code_of(registry_.discard(*in_progress)), WorkspaceCode::NotOwned);
    EXPECT_EQ(registry_.discard_all(), 0u);  // stages in progress are left alone
    EXPECT_TRUE(exists_no_follow(foreign + "/extract.json"));
    EXPECT_TRUE(exists_no_follow(*in_progress + "/extract.json"));
    EXPECT_EQ(registry_.abort_all_in_progress(), 0u);
    EXPECT_FALSE(exists_no_follow(*in_progress));
}

TEST_F(RegistryTest, StageDeletedBySomeoneElseIsForgotten) {
    auto stage = registry_.begin_session();
    ASSERT_TRUE(stage.ok());
    fill_stage(*stage);
    ASSERT_TRUE(registry_.register_session(*stage).ok());
    fs::remove_all(*stage);
    EXPECT_TRUE(registry_.discard(*stage).ok());
    EXPECT_EQ(code_of(registry_.discard(*stage)), WorkspaceCode::NotOwned);

    auto aborted = registry_.begin_session();
    ASSERT_TRUE(aborted.ok());
    ::rmdir(aborted->c_str());
    EXPECT_TRUE(registry_.abort_session(*aborted).ok());
    EXPECT_EQ(code_of(registry_.abort_session(*aborted)), WorkspaceCode::NotOwned);
}

TEST_F(RegistryTest, UnsafeStageIsRefusedAndKept) {
    auto stage = registry_.begin_session();
    ASSERT_TRUE(stage.ok());
    fill_stage(*stage);
    ASSERT_TRUE(registry_.register_session(*stage).ok());
    touch(*stage + "/stray.txt");
    EXPECT_EQ(code_of(registry_.discard(*stage)), WorkspaceCode::Unsafe);
    EXPECT_TRUE(exists_no_follow(*stage + "/extract.json"));
    EXPECT_EQ(registry_.discard_all(), 1u);
    ::unlink((*stage + "/stray.txt").c_str());
    EXPECT_EQ(registry_.discard_all(), 0u);
    EXPECT_FALSE(exists_no_follow(*stage));
}

TEST_F(RegistryTest, RemovalThatFailsGivesTheCleanupCode) {
    if (::geteuid() != 0) GTEST_SKIP() << "chattr +i needs root";
    auto stage = registry_.begin_session();
    ASSERT_TRUE(stage.ok());
    fill_stage(*stage);
    ASSERT_TRUE(registry_.register_session(*stage).ok());
    const std::string pinned = *stage + "/extract.json";
    if (std::system(("chattr +i '" + pinned + "' 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "the file system refuses chattr +i";
    }
    EXPECT_EQ(code_of(registry_.discard(*stage)), WorkspaceCode::CleanupFailed);
    EXPECT_EQ(registry_.discard_all(), 1u);
    EXPECT_EQ(std::system(("chattr -i '" + pinned + "'").c_str()), 0);
    EXPECT_EQ(registry_.discard_all(), 0u);
    EXPECT_FALSE(exists_no_follow(*stage));
}

TEST_F(RegistryTest, PoisonedLocksGiveTheCleanupCode) {
    auto registered = registry_.begin_session();
    auto in_progress = registry_.begin_session();
    ASSERT_TRUE(registered.ok() && in_progress.ok());
    fill_stage(*registered);
    ASSERT_TRUE(registry_.register_session(*registered).ok());
    fill_stage(*in_progress);

    registry_.poison_registered_lock_for_test();
    EXPECT_EQ(code_of(registry_.discard(*registered)), WorkspaceCode::CleanupFailed);
    EXPECT_EQ(registry_.discard_all(), 1u);
    // Registration needs both locks; the stage stays in progress.
    EXPECT_EQ(code_of(registry_.register_session(*in_progress)), WorkspaceCode::CleanupFailed);
    EXPECT_TRUE(registry_.abort_session(*in_progress).ok());

    registry_.poison_in_progress_lock_for_test();
    std::size_t before = 0;
    for (auto& e : fs::directory_iterator(tmp())) before += e.is_directory() ? 1 : 0;
    EXPECT_EQ(code_of(registry_.begin_session()), WorkspaceCode::CleanupFailed);
    std::size_t after = 0;
    for (auto& e : fs::directory_iterator(tmp())) after += e.is_directory() ? 1 : 0;
    EXPECT_EQ(before, after);  // the directory just made was removed again
    EXPECT_EQ(registry_.abort_all_in_progress(), 1u);
}

TEST_F(RegistryTest, BeginFailsWithoutATemporaryDirectory) {
    ::setenv("TMPDIR", (dir_.root() + "/missing").c_str(), 1);
    EXPECT_EQ(code_of(registry_.begin_session()), WorkspaceCode::CleanupFailed);
}

// Run under the thread sanitizer too: the two locks and their order.
TEST_F(RegistryTest, ConcurrentSessionsAndDiscards) {
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                auto stage = registry_.begin_session();
                if (!stage) {
                    ++failures;
                    continue;
                }
                fill_stage(*stage);
                if (i % 3 == 0) {
                    if (!registry_.abort_session(*stage)) ++failures;
                    continue;
                }
                if (!registry_.register_session(*stage)) ++failures;
                if (i % 2 == 0) {
                    auto d = registry_.discard(*stage);
                    // discard_all on another thread may have removed it first.
                    if (!d && d.error() != WorkspaceCode::NotOwned) ++failures;
                }
            }
        });
    }
    workers.emplace_back([&] {
        for (int i = 0; i < 20; ++i) registry_.discard_all();
    });
    for (auto& w : workers) w.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(registry_.discard_all(), 0u);
    EXPECT_TRUE(fs::is_empty(tmp()));
}

}  // namespace
