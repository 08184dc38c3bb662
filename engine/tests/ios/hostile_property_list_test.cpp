// Property lists made to exhaust their reader: nested far past any real file,
// or a few hundred bytes whose shared children expand to a billion nodes.
// Each is refused, and one bad list never costs the engine its reply.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "common/plist_limits.h"
#include "ios/property_list.h"
#include "support/address_space_cap.h"
#include "support/engine_process.h"
#include "support/standard_fixtures.h"
#include "support/temp_folder.h"

namespace pv::engine::ios {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using property_lists::kMaxPlistDepth;
using property_lists::kMaxPlistNodes;

std::string big_endian(std::uint64_t value, std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        out[size - 1 - i] = static_cast<char>(value >> (8 * i));
    }
    return out;
}

// A binary property list laid out as Apple's writer does: objects, then the
// offsets table, then the trailer, references as narrow as the count allows.
class BinaryPlist {
  public:
    std::uint64_t text(const std::string& value) {
        return leaf(counted(0x50, value.size()) + value);
    }
    std::uint64_t boolean(bool value) { return leaf(value ? "\x09" : "\x08"); }
    std::uint64_t data(const std::string& value) {
        return leaf(counted(0x40, value.size()) + value);
    }
    std::uint64_t array(std::vector<std::uint64_t> refs) {
        objects_.push_back({counted(0xa0, refs.size()), std::move(refs)});
        return objects_.size() - 1;
    }
    std::uint64_t dict(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& entries) {
        std::vector<std::uint64_t> refs;
        for (const auto& e : entries) refs.push_back(e.first);
        for (const auto& e : entries) refs.push_back(e.second);
        objects_.push_back({counted(0xd0, entries.size()), std::move(refs)});
        return objects_.size() - 1;
    }
    // An empty array holding, `levels` deep, one array each.
    std::uint64_t nested(std::uint64_t levels) {
        std::uint64_t inner = array({});
        for (std::uint64_t i = 1; i < levels; ++i) inner = array({inner});
        return inner;
    }
    // A dictionary Manifest.plist could be: IsEncrypted false and `value`.
    std::uint64_t manifest(std::uint64_t value) {
        return dict({{text("IsEncrypted"), boolean(false)}, {text("Nest"), value}});
    }

    std::string bytes(std::uint64_t top) const {
        std::size_t ref_size = objects_.size() <= 0xff ? 1 : objects_.size() <= 0xffff ? 2 : 4;
        std::string out = "bplist00";
        std::vector<std::uint64_t> offsets;
        for (const auto& o : objects_) {
            offsets.push_back(out.size());
            out += o.head;
            for (auto r : o.refs) out += big_endian(r, ref_size);
        }
        std::size_t offset_size = out.size() <= 0xff ? 1 : out.size() <= 0xffff ? 2 : 4;
        std::uint64_t table = out.size();
        for (auto o : offsets) out += big_endian(o, offset_size);
        out += std::string(6, '\0') + static_cast<char>(offset_size) + static_cast<char>(ref_size);
        out += big_endian(objects_.size(), 8) + big_endian(top, 8) + big_endian(table, 8);
        return out;
    }

  private:
    struct Object {
        std::string head;
        std::vector<std::uint64_t> refs;
    };
    static std::string counted(std::uint8_t marker, std::size_t count) {
        if (count < 15) return std::string(1, static_cast<char>(marker | count));
        return std::string(1, static_cast<char>(marker | 0x0f)) + "\x12" + big_endian(count, 4);
    }
    std::uint64_t leaf(std::string encoded) {
        objects_.push_back({std::move(encoded), {}});
        return objects_.size() - 1;
    }
    std::vector<Object> objects_;
};

// Manifest.plist whose longest path holds `depth` nodes: the dictionary,
// then arrays down to an empty one.
std::string deep_binary_manifest(std::uint64_t depth) {
    BinaryPlist p;
    auto nest = p.nested(depth - 1);
    return p.bytes(p.manifest(nest));
}

std::string deep_xml_manifest(std::uint64_t depth) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST "
        "1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist "
        "version=\"1.0\"><dict><key>IsEncrypted</key><false/><key>Nest</key>";
    std::string open, close;
    for (std::uint64_t i = 2; i < depth; ++i) open += "<array>";
    for (std::uint64_t i = 2; i < depth; ++i) close += "</array>";
    return out + open + "<array/>" + close + "</dict></plist>\n";
}

// Arrays that hold the same child twice, `levels` deep: 2^levels leaves.
std::string doubling_manifest(int levels) {
    BinaryPlist p;
    auto inner = p.array({});
    for (int i = 0; i < levels; ++i) inner = p.array({inner, inner});
    return p.bytes(p.manifest(inner));
}

// One array of `count` references to a single shared value.
std::string shared_value_array(std::uint64_t count) {
    BinaryPlist p;
    auto shared = p.boolean(true);
    return p.bytes(p.array(std::vector<std::uint64_t>(count, shared)));
}

std::string xml_array_of_trues(std::uint64_t count) {
    std::string out = "<plist><array>";
    for (std::uint64_t i = 0; i < count; ++i) out += "<true/>";
    return out + "</array></plist>";
}

bool readable_manifest(const std::string& bytes) {
    auto plist = PropertyList::parse(bytes);
    return plist && plist->boolean("IsEncrypted") == false;
}

TEST(PropertyListBounds, depth_just_inside_is_read_one_more_is_refused) {
    EXPECT_TRUE(readable_manifest(deep_binary_manifest(kMaxPlistDepth)));
    EXPECT_FALSE(readable_manifest(deep_binary_manifest(kMaxPlistDepth + 1)));
    EXPECT_TRUE(readable_manifest(deep_xml_manifest(kMaxPlistDepth)));
    EXPECT_FALSE(readable_manifest(deep_xml_manifest(kMaxPlistDepth + 1)));
    EXPECT_FALSE(readable_manifest(deep_binary_manifest(100'000)));
    EXPECT_FALSE(readable_manifest(deep_xml_manifest(1'000'000)));
}

TEST(PropertyListBounds, nodes_count_every_reference_to_a_shared_child) {
    // The array itself is one node.
    EXPECT_TRUE(PropertyList::parse(shared_value_array(kMaxPlistNodes - 1)).has_value());
    EXPECT_FALSE(PropertyList::parse(shared_value_array(kMaxPlistNodes)).has_value());
    EXPECT_TRUE(PropertyList::parse(xml_array_of_trues(kMaxPlistNodes - 1)).has_value());
    EXPECT_FALSE(PropertyList::parse(xml_array_of_trues(kMaxPlistNodes)).has_value());
    auto doubling = doubling_manifest(30);
    EXPECT_LT(doubling.size(), 200u);
    EXPECT_FALSE(PropertyList::parse(doubling).has_value());
    EXPECT_TRUE(readable_manifest(doubling_manifest(10)));
    // One megabyte of data referenced 65 times is more than any list read.
    BinaryPlist p;
    auto blob = p.data(std::string(1u << 20, 'x'));
    EXPECT_FALSE(
        PropertyList::parse(p.bytes(p.array(std::vector<std::uint64_t>(65, blob)))).has_value());
}

TEST(PropertyListBounds, xml_markup_cannot_hide_nesting) {
    // End tags inside a comment, a quoted part of a processing instruction or
    // a DOCTYPE's internal subset would let a naive count go back down.
    std::string closes;
    for (int i = 0; i < 200; ++i) closes += "</array>";
    EXPECT_TRUE(readable_manifest("<!-- " + closes + " -->" + deep_xml_manifest(kMaxPlistDepth)));
    EXPECT_FALSE(
        readable_manifest("<!-- " + closes + " -->" + deep_xml_manifest(kMaxPlistDepth + 1)));
    // Where readers may differ on where such markup ends, it is refused.
    EXPECT_FALSE(readable_manifest("<?pi \"?>" + closes + "\" ?>" + deep_xml_manifest(2)));
    EXPECT_FALSE(readable_manifest("<!DOCTYPE plist [ " + closes + " ]>" + deep_xml_manifest(2)));
    // Markup that libplist reads as text inside a leaf stays text.
    EXPECT_TRUE(readable_manifest(
        "<plist><dict><key>IsEncrypted</key><false/><key>Note</key><string>a<!-- <array> "
        "--><![CDATA[<array><array>]]></string></dict></plist>"));
    EXPECT_FALSE(PropertyList::parse("{\"IsEncrypted\": false}").has_value());
}

using testing::AddressSpaceCap;

constexpr rlim_t kEngineAddressSpace = rlim_t{2} << 30;

void write(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    fs::remove(path);
    std::ofstream(path, std::ios::binary) << content;
}

struct HostileList {
    const char* name;
    std::string bytes;
};

std::vector<HostileList> hostile_lists() {
    return {{"binary 100,000 deep", deep_binary_manifest(100'000)},
            {"xml 1,000,000 deep", deep_xml_manifest(1'000'000)},
            {"binary doubling 30 levels", doubling_manifest(30)}};
}

TEST(HostileBackupPlists, inspection_refuses_the_list_and_answers_for_the_others) {
    testing::TempFolder temp;
    testing::write_binary_plist_manifest(temp.path() / "good" / "Manifest.plist", false, "17.1");
    for (const auto& list : hostile_lists()) {
        SCOPED_TRACE(list.name);
        write(temp.path() / "bad" / "Manifest.plist", list.bytes);
        json paths = {(temp.path() / "good").string(), (temp.path() / "bad").string(),
                      (temp.path() / "good").string()};
        AddressSpaceCap cap(kEngineAddressSpace);
        auto run = testing::run_engine("inspect-ios-backups", {{"backup_paths", paths}});
        EXPECT_TRUE(run.err.empty());
        EXPECT_EQ(run.exit_code, 0) << run.out;
        const auto& backups = run.reply["result"]["backups"];
        if (!run.reply.is_object() || backups.size() != 3u) {
            ADD_FAILURE() << "no verdicts: " << run.out;
            continue;
        }
        EXPECT_EQ(backups[0]["status"], "unencrypted");
        EXPECT_EQ(backups[1]["status"], "unknown");
        EXPECT_EQ(backups[1]["error_code"], "backup_metadata_invalid");
        EXPECT_EQ(backups[2]["status"], "unencrypted");
    }
}

json extract_request(const fs::path& backup, const testing::PrivateStage& stage) {
    return {{"backup_path", backup.string()},  {"channels", {"sms_ios"}},
            {"contact", testing::kPersonE164}, {"include_direct_chats", true},
            {"include_group_chats", true},     {"whatsapp_android_exports", json::array()},
            {"workspace_dir", stage.text()}};
}

TEST(HostileBackupPlists, extraction_refuses_the_manifest_and_reads_past_info_plist) {
    for (const auto& list : hostile_lists()) {
        SCOPED_TRACE(list.name);
        testing::TempFolder temp;
        fs::path backup = temp.path() / "backup";
        testing::IosBackupFixture fixture(backup, testing::IosVersion::ios16);
        testing::build_standard_backup(fixture, false);
        fixture.finish();
        AddressSpaceCap cap(kEngineAddressSpace);

        write(backup / "Info.plist", list.bytes);
        testing::PrivateStage read_past;
        auto run = testing::run_engine("extract-consumer", extract_request(backup, read_past));
        EXPECT_TRUE(run.err.empty());
        EXPECT_EQ(run.exit_code, 0) << run.out;
        EXPECT_EQ(run.reply["result"]["message_count"],
                  testing::standard_sms_counts(testing::IosVersion::ios16).sms_all);

        write(backup / "Manifest.plist", list.bytes);
        testing::PrivateStage refused;
        run = testing::run_engine("extract-consumer", extract_request(backup, refused));
        EXPECT_TRUE(run.err.empty());
        EXPECT_EQ(run.reply["error"]["code"], "backup_metadata_invalid") << run.out;
        EXPECT_EQ(run.exit_code, 3);
        EXPECT_TRUE(fs::is_empty(refused.path()));
    }
}

TEST(HostileBackupPlists, a_message_summary_past_the_bounds_is_not_read) {
    testing::TempFolder temp;
    fs::path backup = temp.path() / "backup";
    testing::IosBackupFixture fixture(backup, testing::IosVersion::ios16);
    auto handle = fixture.add_handle(testing::kPersonE164);
    auto chat = fixture.add_chat(45, testing::kPersonE164, {handle});
    auto lists = hostile_lists();
    for (std::size_t i = 0; i < lists.size(); ++i) {
        testing::FixtureMessage m;
        m.guid = "HOSTILE-" + std::to_string(i);
        m.text = lists[i].name;
        m.handle = handle;
        m.utc_ms = testing::utc_ms(testing::kRangeStart, 10, static_cast<int>(i));
        m.summary_info = lists[i].bytes;
        m.chats = {chat};
        fixture.add_message(m);
    }
    fixture.finish();
    testing::PrivateStage stage;
    AddressSpaceCap cap(kEngineAddressSpace);
    auto run = testing::run_engine("extract-consumer", extract_request(backup, stage));
    EXPECT_TRUE(run.err.empty());
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(run.reply["result"]["message_count"], lists.size());
}

}  // namespace
}  // namespace pv::engine::ios
