// SMS Backup & Restore files: the decoder and the input filter in front of
// libxml2 and the reader behind them, through the same code as the engine.
// The filter's output and the values it takes out must be valid UTF-8
// without a forbidden control, and the same wherever the input is cut; so must the decoder's (as
// UTF-8, once filtered); every text a record hands on must be valid UTF-8.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "android/sms_backup_reader.h"
#include "android/xml_input_filter.h"
#include "android/xml_text_decoder.h"
#include "core/utf8.h"

namespace {

using pv::engine::android::XmlInputFilter;
using pv::engine::android::XmlTextDecoder;

std::string filtered(std::string_view bytes, std::size_t cut) {
    XmlInputFilter filter;
    std::string out;
    filter.feed(bytes.substr(0, cut), out);
    filter.feed(bytes.substr(cut), out);
    filter.finish(out);
    // Then the values taken out, each after a NUL (which the text has none of).
    for (std::uint64_t i = 0; i < filter.values().opened(); ++i) {
        out.push_back('\0');
        out.append(filter.values().find(std::to_string(i)));
    }
    return out;
}

std::string decoded(std::string_view bytes, std::size_t cut) {
    XmlTextDecoder decoder;
    std::string out;
    out.append(decoder.decode(bytes.substr(0, cut), false));
    out.append(decoder.decode(bytes.substr(cut), false));
    out.append(decoder.decode({}, true));
    return out;
}

void check(bool condition) {
    if (!condition) std::abort();
}

const std::filesystem::path& work_folder() {
    static const std::filesystem::path folder = [] {
        std::string name = (std::filesystem::temp_directory_path() / "pv-fuzz-sms-XXXXXX").string();
        check(::mkdtemp(name.data()) != nullptr);
        std::atexit([] { std::filesystem::remove_all(work_folder()); });
        return std::filesystem::path(name);
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::string whole = filtered(bytes, bytes.size());
    check(pv::engine::is_valid_utf8(whole));
    for (unsigned char c : whole) check(c >= 0x20 || c == '\t' || c == '\n' || c == '\r' || !c);
    if (size > 0) check(filtered(bytes, data[0] % (size + 1)) == whole);
    const std::string text = decoded(bytes, bytes.size());
    check(pv::engine::is_valid_utf8(filtered(text, text.size())));
    if (size > 0) check(decoded(bytes, data[size - 1] % (size + 1)) == text);

    const std::filesystem::path file = work_folder() / "sms.xml";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::uint64_t media = 0;
    pv::engine::android::SmsBackupHandler handler;
    handler.wanted = [&](const std::vector<std::string>& addresses) {
        for (const auto& address : addresses) check(pv::engine::is_valid_utf8(address));
        return size % 2 == 0 || !addresses.empty();
    };
    handler.medium_path = [&] { return work_folder() / ("medium-" + std::to_string(media++)); };
    handler.record =
        [&](pv::engine::android::SmsBackupRecord&& record) -> pv::engine::EngineStatus {
        if (record.text) check(pv::engine::is_valid_utf8(*record.text));
        if (record.contact_name) check(pv::engine::is_valid_utf8(*record.contact_name));
        for (const auto& medium : record.media) {
            check(pv::engine::is_valid_utf8(medium.name));
            if (medium.file) std::filesystem::remove(*medium.file);
        }
        return pv::Ok{};
    };
    (void)pv::engine::android::read_sms_backup(file, handler);
    for (std::uint64_t i = 0; i < media; ++i) {
        std::filesystem::remove(work_folder() / ("medium-" + std::to_string(i)));
    }
    return 0;
}
