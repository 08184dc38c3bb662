#include "consumer_commands/output_names.h"

#include <sodium.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>

#include "common/unicode_text.h"

namespace pv::consumer_commands {
namespace {

constexpr std::size_t kMaxExportNameBytes = 220;

std::atomic<std::uint32_t> OUTPUT_ID_SEQUENCE{0};
std::once_flag output_id_seeded;

// The last four bytes of a random version-4 UUID, big-endian. The version and
// variant bits sit in bytes 6 and 8, so these four bytes are fully random.
std::uint32_t random_uuid_tail() {
    std::array<unsigned char, 16> uuid{};
    if (sodium_init() < 0) {
        // libsodium falls back to nothing here; /dev/urandom is what it would
        // read anyway.
        if (std::FILE* f = std::fopen("/dev/urandom", "rb")) {
            if (std::fread(uuid.data(), 1, uuid.size(), f) != uuid.size()) uuid.fill(0);
            std::fclose(f);
        }
    } else {
        randombytes_buf(uuid.data(), uuid.size());
    }
    uuid[6] = static_cast<unsigned char>((uuid[6] & 0x0f) | 0x40);
    uuid[8] = static_cast<unsigned char>((uuid[8] & 0x3f) | 0x80);
    return (std::uint32_t{uuid[12]} << 24) | (std::uint32_t{uuid[13]} << 16) |
           (std::uint32_t{uuid[14]} << 8) | std::uint32_t{uuid[15]};
}

void seed_output_id_sequence() {
    std::call_once(output_id_seeded,
                   [] { OUTPUT_ID_SEQUENCE.store(random_uuid_tail(), std::memory_order_relaxed); });
}

bool ascii_digit(char c) {
    return c >= '0' && c <= '9';
}
bool lower_hex(char c) {
    return ascii_digit(c) || (c >= 'a' && c <= 'f');
}

}  // namespace

std::string next_output_id8() {
    seed_output_id_sequence();
    // fetch_add on an unsigned atomic wraps modulo 2^32.
    const std::uint32_t value = OUTPUT_ID_SEQUENCE.fetch_add(1, std::memory_order_relaxed);
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return std::string(text, 8);
}

void set_output_id_sequence_for_test(std::uint32_t next_value) {
    seed_output_id_sequence();
    OUTPUT_ID_SEQUENCE.store(next_value, std::memory_order_relaxed);
}

Result<std::string, std::string> phone_ending_part(std::string_view phone_ending) {
    const std::string_view trimmed = unicode_text::trim_whitespace(phone_ending);
    if (trimmed.empty()) return std::string("unknown");
    if (trimmed.size() != 4) return fail(std::string("phone_ending_invalid"));
    for (const char c : trimmed) {
        if (!ascii_digit(c)) return fail(std::string("phone_ending_invalid"));
    }
    return std::string(trimmed);
}

Result<OutputNameSuggestions, std::string> output_name_suggestions(std::string_view phone_owner,
                                                                   std::string_view phone_ending) {
    // The id is spent even when the call fails below.
    const std::string id = next_output_id8();
    const std::string owner = owner_slug(phone_owner);
    auto ending = phone_ending_part(phone_ending);
    if (!ending) return fail(std::move(ending.error()));

    if (id.size() != 8) return fail(std::string("output_id_invalid"));
    for (const char c : id) {
        if (!lower_hex(c)) return fail(std::string("output_id_invalid"));
    }
    const std::string stem = "Palvatrenook_" + owner + "_" + ending.value() + "_" + id;
    OutputNameSuggestions names{stem + ".pdf", stem + ".zip", id};
    if (names.consumer_pdf_name.size() > kMaxExportNameBytes) {
        return fail(std::string("output_name_too_long"));
    }
    return names;
}

std::string output_name_suggestions_json(const OutputNameSuggestions& names) {
    nlohmann::ordered_json body;
    body["consumer_pdf_name"] = names.consumer_pdf_name;
    body["evidence_pack_zip_name"] = names.evidence_pack_zip_name;
    body["output_id8"] = names.output_id8;
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

CommandOutcome suggest_output_names(const std::string& phone_owner,
                                    const std::string& phone_ending) {
    auto names = output_name_suggestions(phone_owner, phone_ending);
    if (!names) return CommandOutcome::reject_code(names.error());
    return CommandOutcome::reply(output_name_suggestions_json(names.value()));
}

}  // namespace pv::consumer_commands
