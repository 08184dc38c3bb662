#include "pipeline/extract_commands.h"

#include <algorithm>

#include "core/files.h"
#include "model/extract_document.h"
#include "model/message_order.h"
#include "pipeline/channel_reader.h"
#include "stage/stage_writer.h"

namespace pv::engine {

namespace {

using nlohmann::ordered_json;

std::string join(const std::string& dir, const char* name) {
    return dir + (!dir.empty() && dir.back() == '/' ? "" : "/") + name;
}

ordered_json selection_record(const ConsumerRequest& request, const Selection& selection) {
    ordered_json out;
    ordered_json contact;
    contact["input"] = request.contact;
    contact["e164"] = selection.contact.e164();
    contact["region"] = selection.contact.region();
    out["contact"] = std::move(contact);
    ordered_json dates;
    auto opt = [](const auto& v) { return v ? ordered_json(*v) : ordered_json(nullptr); };
    dates["start_day"] = opt(selection.dates.start_day);
    dates["end_day"] = opt(selection.dates.end_day);
    dates["start_utc_ms"] = opt(selection.dates.start_utc_ms);
    dates["end_utc_ms"] = opt(selection.dates.end_utc_ms);
    dates["basis"] = "utc_whole_days_inclusive";
    out["date_range"] = std::move(dates);
    ordered_json types = ordered_json::array();
    for (const auto& channel : selection.channels) {
        ordered_json type;
        type["channel"] = channel;
        const ChannelRow* row = find_channel(channel);
        type["label"] = row ? std::string(row->label) : channel;
        types.push_back(std::move(type));
    }
    out["message_types"] = std::move(types);
    out["include_direct_chats"] = selection.include_direct_chats;
    out["include_group_chats"] = selection.include_group_chats;
    out["requested_scope"] =
        request.requested_scope ? ordered_json(*request.requested_scope) : ordered_json(nullptr);
    return out;
}

// Conversations in a stable order, messages by time (ties keep source order),
// and conversations left empty by the selection dropped.
void normalise(model::ChannelExtract& channel) {
    auto& conversations = channel.conversations;
    conversations.erase(std::remove_if(conversations.begin(), conversations.end(),
                                       [](const auto& c) { return c.messages.empty(); }),
                        conversations.end());
    for (auto& c : conversations) model::order_by_time(c.messages);
    std::stable_sort(conversations.begin(), conversations.end(), [](const auto& a, const auto& b) {
        if (a.kind != b.kind) return a.kind == model::ConversationKind::one_to_one;
        return a.messages.front().time_utc_ms < b.messages.front().time_utc_ms;
    });
}

struct PipelineOutcome {
    StageSummary summary;
};

EngineResult<PipelineOutcome> run_pipeline(const nlohmann::json& json, RequestKind kind,
                                           EngineContext& context, DiagnosticsTrace& trace) {
    StageTimer validation(trace, "source_validation");
    auto request = parse_consumer_request(json, kind);
    if (!request) {
        trace.check("source_input_validated", false);
        return fail(std::move(request).error());
    }
    if (kind == RequestKind::consumer) {
        if (auto stage = check_consumer_stage(request->output_dir); !stage) {
            trace.check("source_input_validated", false);
            return fail(std::move(stage).error());
        }
    }
    for (const auto& channel : request->channels) {
        const ChannelRow* row = find_channel(channel);
        if (!row || !row->reader) {
            trace.check("source_input_validated", false);
            return fail(internal_error("invalid_consumer_channels",
                                       "This engine build cannot read " + channel + " yet."));
        }
    }
    validation.complete();

    StageTimer dates(trace, "date_filter_validation");
    auto selection = make_selection(*request);
    if (!selection) {
        trace.check("source_input_validated", false);
        return fail(std::move(selection).error());
    }
    trace.check("source_input_validated", true);
    dates.complete();

    auto work = context.work_dir();
    if (!work) return fail(std::move(work).error());

    model::ExtractDocument document;
    MessageBudget budget;
    for (const auto& channel : request->channels) {
        const ChannelRow* row = find_channel(channel);
        StageTimer timer(trace, std::string(row->trace_stage));
        ChannelContext channel_context{*request, *selection, **work, trace, budget};
        auto extract = row->reader(channel_context);
        if (!extract) return fail(std::move(extract).error());
        timer.complete();
        normalise(*extract);
        document.channels.push_back(std::move(extract).value());
    }

    StageTimer assembly(trace, "extract_assembly");
    document.selection = selection_record(*request, *selection);
    assembly.complete();

    StageTimer staging(trace, "consumer_staging");
    auto summary =
        write_stage(request->output_dir,
                    kind == RequestKind::consumer ? OutputKind::consumer_stage : OutputKind::bundle,
                    document, **work, trace);
    if (!summary) return fail(std::move(summary).error());
    staging.complete();

    StageTimer cleanup(trace, "snapshot_cleanup");
    bool cleaned = (*work)->remove();
    trace.check("source_snapshot_cleaned", cleaned);
    if (!cleaned) {
        return fail(output_error("source_snapshot_cleanup_failed",
                                 "The engine could not remove its private source copies."));
    }
    cleanup.complete();
    summary->dir = request->output_dir;
    return PipelineOutcome{std::move(summary).value()};
}

}  // namespace

EngineResult<ordered_json> run_extract_consumer(const nlohmann::json& request,
                                                EngineContext& context) {
    DiagnosticsTrace trace;
    auto outcome = run_pipeline(request, RequestKind::consumer, context, trace);
    if (!outcome) {
        EngineError error = std::move(outcome).error();
        error.consumer_diagnostics = trace.to_json();
        return fail(std::move(error));
    }
    const auto& s = outcome->summary;
    std::string dir = s.dir.string();
    ordered_json result;
    result["bundle_dir"] = dir;
    result["extract_json_path"] = join(dir, "extract.json");
    result["stage_json_path"] = join(dir, "consumer_stage.json");
    result["channel_count"] = s.counts.channel_count;
    result["conversation_count"] = s.counts.conversation_count;
    result["message_count"] = s.counts.message_count;
    result["attachment_count"] = s.counts.attachment_count;
    result["signature_count"] = 0;
    result["bundle_zip_exists"] = false;
    result["consumer_diagnostics"] = trace.to_json();
    return result;
}

EngineResult<ordered_json> run_extract(const nlohmann::json& request, EngineContext& context) {
    DiagnosticsTrace trace;
    auto outcome = run_pipeline(request, RequestKind::bundle, context, trace);
    if (!outcome) return fail(std::move(outcome).error());
    const auto& s = outcome->summary;
    ordered_json bundle;
    bundle["bundle_dir"] = s.dir.string();
    bundle["bundle_files"] = s.files;
    bundle["json_files_parse"] = true;
    bundle["channel_count"] = s.counts.channel_count;
    bundle["conversation_count"] = s.counts.conversation_count;
    bundle["message_count"] = s.counts.message_count;
    bundle["attachment_count"] = s.counts.attachment_count;
    bundle["signature_count"] = 0;
    bundle["preview_pdf_exists"] = false;
    bundle["renderings_json_exists"] = false;
    ordered_json result;
    result["bundle"] = std::move(bundle);
    result["internal_stdout_line_count"] = 0;
    result["internal_stderr_line_count"] = 0;
    return result;
}

}  // namespace pv::engine
