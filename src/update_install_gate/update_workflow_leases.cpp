#include "update_install_gate/update_workflow_leases.h"

#include <limits>

namespace pv {

std::optional<std::uint64_t> parse_lease_id(std::string_view id) {
    if (!id.empty() && id.front() == '+') id.remove_prefix(1);
    if (id.empty()) return std::nullopt;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (char c : id) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

UpdateWorkflowLeases::UpdateWorkflowLeases(UpdateInstallGate gate) : gate_(std::move(gate)) {}

Result<std::string, UpdateGateError> UpdateWorkflowLeases::begin() {
    auto guard = lock_.lock();
    if (!guard.usable()) return fail(UpdateGateError::Unavailable);
    if (last_lease_number_ == std::numeric_limits<std::uint64_t>::max()) {
        return fail(UpdateGateError::Unavailable);
    }
    // The gate lock is taken inside the lease lock, never the other way round.
    auto permit = gate_.try_begin_operation();
    if (!permit) return fail(permit.error());
    const std::uint64_t number = last_lease_number_ + 1;
    leases_.emplace(number, std::move(permit).value());
    last_lease_number_ = number;
    return std::to_string(number);
}

Result<bool, UpdateGateError> UpdateWorkflowLeases::finish(std::string_view lease_id) {
    const auto number = parse_lease_id(lease_id);
    if (!number || *number == 0) return false;
    std::optional<OperationPermit> released;
    {
        auto guard = lock_.lock();
        if (!guard.usable()) return fail(UpdateGateError::Unavailable);
        auto found = leases_.find(*number);
        if (found == leases_.end()) return false;
        released.emplace(std::move(found->second));
        leases_.erase(found);
    }
    // The permit's release takes the gate lock, after the lease lock is gone.
    released.reset();
    return true;
}

void UpdateWorkflowLeases::set_last_lease_number_for_test(std::uint64_t number) {
    auto guard = lock_.lock();
    last_lease_number_ = number;
}

}  // namespace pv
