// One source reader per engine channel. A reader turns its source into the
// normalised model, already narrowed to the selection (the person, the UTC
// days, the chat kinds); the pipeline does the rest. Readers keep their
// snapshots and decoded files inside the working folder.
#pragma once

#include <string_view>

#include "core/engine_error.h"
#include "core/work_dir.h"
#include "model/message_model.h"
#include "pipeline/message_budget.h"
#include "selection/consumer_request.h"
#include "stage/diagnostics_trace.h"

namespace pv::engine {

struct ChannelContext {
    const ConsumerRequest& request;
    const Selection& selection;
    WorkDir& work;
    DiagnosticsTrace& trace;
    // Shared by every channel of the extraction: each kept message is taken
    // from it as it is made.
    MessageBudget& budget;
};

using ChannelReader = EngineResult<model::ChannelExtract> (*)(ChannelContext& context);

struct ChannelRow {
    std::string_view channel;
    // The trace stage the reader's run is recorded under.
    std::string_view trace_stage;
    // The label the PDF's first page shows for this message type.
    std::string_view label;
    ChannelReader reader;  // null: not offered by this build
};

const ChannelRow* find_channel(std::string_view channel);

}  // namespace pv::engine
