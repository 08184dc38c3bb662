// Messages in ascending time, messages of the same time in the order the
// source gave them.
#pragma once

#include <vector>

#include "model/message_model.h"

namespace pv::engine::model {

// Sorts in place without a second copy of the messages: readers mostly give
// them in order already, and a stable sort of the messages themselves held
// half of them twice.
void order_by_time(std::vector<Message>& messages);

}  // namespace pv::engine::model
