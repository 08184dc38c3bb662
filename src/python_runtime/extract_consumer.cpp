#include "python_runtime/extract_consumer.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/paths.h"
#include "common/poisonable_mutex.h"
#include "common/unicode_text.h"
#include "python_runtime/engine_call.h"
#include "python_runtime/mac_runtime_version.h"

namespace pv::python_runtime {

namespace sj = strict_json;
using K = PythonRuntimeBridgeErrorKind;

namespace {

// MAC_RUNTIME_READY: set once a version handshake has passed, never reset.
struct RuntimeReady {
    PoisonableMutex lock;
    bool ready = false;
};

std::atomic<RuntimeReady*>& runtime_ready_slot() {
    static std::atomic<RuntimeReady*> slot{new RuntimeReady()};
    return slot;
}

RuntimeReady& MAC_RUNTIME_READY() {
    return *runtime_ready_slot().load();
}

constexpr std::string_view STAGE_PREFIX = "palvatrenook-consumer-";

// The version handshake; the caller holds the lock and the flag is false.
// Any failure is reported as the "version" command's, without the engine's
// error record, so the caller can tell a failed handshake by its command.
Status<PythonRuntimeBridgeError> run_version_check(const PythonRuntimeExecutor& executor) {
    auto as_version_failure = [](PythonRuntimeBridgeError e) {
        e.command = RuntimeCommand::Version;
        e.runtime_error.reset();
        return e;
    };
    auto version =
        call_engine<MacRuntimeVersion>(executor, {.command = RuntimeCommand::Version,
                                                  .read_result = read_mac_runtime_version,
                                                  .result_holds = accept_mac_runtime_version});
    if (!version) return fail(as_version_failure(std::move(version).error()));
    return Ok{};
}

Status<PythonRuntimeBridgeError> ensure_version_handshake(const PythonRuntimeExecutor& executor) {
    auto& state = MAC_RUNTIME_READY();
    auto guard = state.lock.lock();
    if (!guard.usable()) {
        return fail(PythonRuntimeBridgeError::of(K::RuntimeUnavailable, RuntimeCommand::Version));
    }
    if (state.ready) return Ok{};
    auto checked = run_version_check(executor);
    if (checked) state.ready = true;
    return checked;
}

bool is_regular_not_link(const std::string& path) {
    auto followed = paths::inspect_follow(path);
    if (!followed || *followed != paths::EntryKind::RegularFile) return false;
    return true;
}

bool is_link(const std::string& path) {
    auto own = paths::inspect_no_follow(path);
    return own && *own == paths::EntryKind::Symlink;
}

// consumer_stage.json agrees with the result's counts.
bool stage_file_agrees(const std::string& path, const ExtractConsumerRuntimeResult& r) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    sj::ReadLimits limits;
    limits.allow_trailing_whitespace = true;
    auto parsed = sj::parse(text, limits);
    if (!parsed || !parsed->is_object()) return false;
    // Only these members are read; every other member is ignored. A checked
    // member given twice is ambiguous and fails.
    auto member = [&](std::string_view key) -> const sj::Value* {
        const sj::Value* found = nullptr;
        for (const auto& [name, value] : parsed->members()) {
            if (name == key) {
                if (found) return nullptr;
                found = &value;
            }
        }
        return found;
    };
    auto text_is = [&](std::string_view key, std::string_view expected) {
        const sj::Value* v = member(key);
        return v && v->is_string() && v->as_string() == expected;
    };
    auto count_is = [&](std::string_view key, std::uint64_t expected) {
        const sj::Value* v = member(key);
        return v && v->is_count() && v->as_count() == expected;
    };
    if (!text_is("schema", "palvatrenook_consumer_stage_v1")) return false;
    if (!text_is("status", "complete")) return false;
    if (!count_is("channel_count", r.channel_count)) return false;
    if (!count_is("conversation_count", r.conversation_count)) return false;
    if (!count_is("message_count", r.message_count)) return false;
    if (!count_is("attachment_count", r.attachment_count)) return false;
    const sj::Value* attachments = member("attachments");
    return attachments && attachments->is_array() &&
           attachments->items().size() == r.attachment_count;
}

// The reply against the stage on disk: the engine is not trusted to have
// written where, and what, it says.
bool reply_agrees_with_stage(const ExtractConsumerRuntimeResult& r,
                             const ExtractConsumerRuntimeRequest& request) {
    using unicode_text::has_nul;
    if (unicode_text::is_blank(r.bundle_dir) || has_nul(r.bundle_dir)) return false;
    if (has_nul(r.extract_json_path) || has_nul(r.stage_json_path)) return false;
    if (r.channel_count == 0 || r.signature_count != 0) return false;
    if (r.bundle_zip_exists) return false;
    if (r.consumer_diagnostics && !validate_consumer_diagnostics(*r.consumer_diagnostics)) {
        return false;
    }

    if (!paths::is_absolute(r.bundle_dir) || is_link(r.bundle_dir)) return false;
    auto dir_kind = paths::inspect_follow(r.bundle_dir);
    if (!dir_kind || *dir_kind != paths::EntryKind::Directory) return false;

    auto name = paths::final_name(r.bundle_dir);
    if (!name || !unicode_text::is_valid_utf8(*name) || name->size() <= STAGE_PREFIX.size() ||
        name->compare(0, STAGE_PREFIX.size(), STAGE_PREFIX) != 0) {
        return false;
    }

    auto canonical_dir = paths::canonical(r.bundle_dir);
    auto temp = paths::canonical_system_temp_dir();
    if (!canonical_dir || !temp) return false;
    auto parent = paths::parent(*canonical_dir);
    if (!parent || !paths::same_path(*parent, *temp)) return false;

    const std::string extract_json = paths::join(r.bundle_dir, "extract.json");
    const std::string stage_json = paths::join(r.bundle_dir, "consumer_stage.json");
    if (!paths::same_path(r.extract_json_path, extract_json)) return false;
    if (!paths::same_path(r.stage_json_path, stage_json)) return false;

    if (!is_regular_not_link(extract_json) || !is_regular_not_link(stage_json)) return false;
    if (is_link(extract_json) || is_link(stage_json)) return false;

    const std::string manifest = paths::join(r.bundle_dir, "bundle_manifest.json");
    auto manifest_kind = paths::inspect_follow(manifest);
    if (manifest_kind && *manifest_kind != paths::EntryKind::Missing) return false;
    if (is_link(manifest)) return false;

    if (!stage_file_agrees(stage_json, r)) return false;

    if (request.workspace_dir) {
        const std::string& ws = *request.workspace_dir;
        if (!paths::same_path(r.bundle_dir, ws)) return false;
        if (!paths::same_path(r.extract_json_path, paths::join(ws, "extract.json"))) return false;
        if (!paths::same_path(r.stage_json_path, paths::join(ws, "consumer_stage.json"))) {
            return false;
        }
    }
    return true;
}

}  // namespace

Result<ExtractConsumerRuntimeResult, std::string> read_extract_consumer_runtime_result(
    const sj::Value& value) {
    auto f = sj::read_record(value, "ExtractConsumerRuntimeResult",
                             {{"bundle_dir", true},
                              {"extract_json_path", true},
                              {"stage_json_path", true},
                              {"channel_count", true},
                              {"conversation_count", true},
                              {"message_count", true},
                              {"attachment_count", true},
                              {"signature_count", true},
                              {"bundle_zip_exists", true},
                              {"consumer_diagnostics", false}});
    if (!f) return fail(std::move(f).error());
    ExtractConsumerRuntimeResult r;
    for (auto [key, field] : {std::pair{"bundle_dir", &r.bundle_dir},
                              std::pair{"extract_json_path", &r.extract_json_path},
                              std::pair{"stage_json_path", &r.stage_json_path}}) {
        auto text = sj::read_text(*f, key);
        if (!text) return fail(std::move(text).error());
        *field = std::move(*text);
    }
    for (auto [key, field] : {std::pair{"channel_count", &r.channel_count},
                              std::pair{"conversation_count", &r.conversation_count},
                              std::pair{"message_count", &r.message_count},
                              std::pair{"attachment_count", &r.attachment_count},
                              std::pair{"signature_count", &r.signature_count}}) {
        auto count = sj::read_count(*f, key);
        if (!count) return fail(std::move(count).error());
        *field = *count;
    }
    auto zip = sj::read_boolean(*f, "bundle_zip_exists");
    if (!zip) return fail(std::move(zip).error());
    r.bundle_zip_exists = *zip;
    auto diagnostics = read_optional_consumer_diagnostic_trace(f->get("consumer_diagnostics"));
    if (!diagnostics) return fail(std::move(diagnostics).error());
    r.consumer_diagnostics = std::move(*diagnostics);
    return r;
}

Result<ExtractConsumerRuntimeResult, PythonRuntimeBridgeError> extract_consumer(
    ExtractConsumerRuntimeRequest request) {
    return extract_consumer(std::move(request), production_executor());
}

Result<ExtractConsumerRuntimeResult, PythonRuntimeBridgeError> extract_consumer(
    ExtractConsumerRuntimeRequest request, const PythonRuntimeExecutor& executor) {
    // A bad request costs neither a child nor the handshake lock.
    if (!validate_extract_consumer_request(request)) {
        return fail(
            PythonRuntimeBridgeError::of(K::InvalidRequest, RuntimeCommand::ExtractConsumer));
    }
    // The handshake lock is released before the extraction runs, so that
    // extractions into different stages can run side by side.
    auto handshake = ensure_version_handshake(executor);
    if (!handshake) return fail(std::move(handshake).error());

    // The extraction; its reply must agree with the stage the engine wrote.
    return call_engine<ExtractConsumerRuntimeResult>(
        executor, {.command = RuntimeCommand::ExtractConsumer,
                   .write_request = [&request] { return write_extract_consumer_request(request); },
                   .read_result = read_extract_consumer_runtime_result,
                   .result_holds =
                       [&request](const ExtractConsumerRuntimeResult& r) {
                           return reply_agrees_with_stage(r, request);
                       }});
}

#ifdef PV_TEST_HOOKS
// A fresh flag and lock (the old ones are left to the process: a test may
// have poisoned the lock, and nothing can make it usable again).
void reset_runtime_ready_for_test() {
    runtime_ready_slot().store(new RuntimeReady());
}
void poison_runtime_ready_lock_for_test() {
    MAC_RUNTIME_READY().lock.poison_for_test();
}
#endif

}  // namespace pv::python_runtime
