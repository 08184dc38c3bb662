#include "update_install_gate/update_install_gate.h"

#include <limits>

#include "common/poisonable_mutex.h"

namespace pv {
namespace detail {

struct GateRecord {
    PoisonableMutex lock;
    std::uint64_t active_operations = 0;
    bool installing = false;
};

}  // namespace detail

OperationPermit::OperationPermit(std::shared_ptr<detail::GateRecord> gate)
    : gate_(std::move(gate)) {}

OperationPermit::OperationPermit(OperationPermit&& other) noexcept
    : gate_(std::move(other.gate_)) {}

OperationPermit& OperationPermit::operator=(OperationPermit&& other) noexcept {
    if (this != &other) {
        release();
        gate_ = std::move(other.gate_);
    }
    return *this;
}

OperationPermit::~OperationPermit() {
    release();
}

void OperationPermit::release() noexcept {
    if (!gate_) return;
    {
        auto guard = gate_->lock.lock();
        if (guard.usable()) {
            if (gate_->active_operations == 0) {
                // Nothing to give back: the count no longer matches the permits.
                // The gate closes itself rather than trust it again.
                gate_->installing = true;
            } else {
                --gate_->active_operations;
            }
        }
    }
    gate_.reset();
}

InstallationPermit::InstallationPermit(std::shared_ptr<detail::GateRecord> gate)
    : gate_(std::move(gate)) {}

InstallationPermit::InstallationPermit(InstallationPermit&& other) noexcept
    : gate_(std::move(other.gate_)) {}

InstallationPermit& InstallationPermit::operator=(InstallationPermit&& other) noexcept {
    if (this != &other) {
        release();
        gate_ = std::move(other.gate_);
    }
    return *this;
}

InstallationPermit::~InstallationPermit() {
    release();
}

void InstallationPermit::release() noexcept {
    if (!gate_) return;
    {
        auto guard = gate_->lock.lock();
        if (guard.usable()) gate_->installing = false;
    }
    gate_.reset();
}

UpdateInstallGate::UpdateInstallGate() : gate_(std::make_shared<detail::GateRecord>()) {}

Result<OperationPermit, UpdateGateError> UpdateInstallGate::try_begin_operation() const {
    auto guard = gate_->lock.lock();
    if (!guard.usable()) return fail(UpdateGateError::Unavailable);
    if (gate_->installing) return fail(UpdateGateError::InstallationReserved);
    if (gate_->active_operations == std::numeric_limits<std::uint64_t>::max()) {
        return fail(UpdateGateError::Unavailable);
    }
    ++gate_->active_operations;
    return OperationPermit(gate_);
}

Result<InstallationPermit, UpdateGateError> UpdateInstallGate::try_reserve_installation() const {
    auto guard = gate_->lock.lock();
    if (!guard.usable()) return fail(UpdateGateError::Unavailable);
    if (gate_->installing) return fail(UpdateGateError::InstallationReserved);
    if (gate_->active_operations > 0) return fail(UpdateGateError::OperationsActive);
    gate_->installing = true;
    return InstallationPermit(gate_);
}

void UpdateInstallGate::poison_lock_for_test() const {
    gate_->lock.poison_for_test();
}

}  // namespace pv
