#include "update_install_gate/update_install_gate.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

#include "update_install_gate/update_workflow_leases.h"

namespace pv {
namespace {

TEST(UpdateInstallGate, InstallationWaitsForRunningOperationsAndBlocksNewOnes) {
    UpdateInstallGate gate;
    std::optional<OperationPermit> first{gate.try_begin_operation().value()};
    std::optional<OperationPermit> second{gate.try_begin_operation().value()};

    auto refused = gate.try_reserve_installation();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), UpdateGateError::OperationsActive);

    first.reset();
    EXPECT_EQ(gate.try_reserve_installation().error(), UpdateGateError::OperationsActive);
    second.reset();

    std::optional<InstallationPermit> installation{gate.try_reserve_installation().value()};
    EXPECT_EQ(gate.try_begin_operation().error(), UpdateGateError::InstallationReserved);
    EXPECT_EQ(gate.try_reserve_installation().error(), UpdateGateError::InstallationReserved);
    installation.reset();
    EXPECT_TRUE(gate.try_begin_operation());
}

TEST(UpdateInstallGate, MovedPermitReleasesExactlyOnce) {
    UpdateInstallGate gate;
    {
        OperationPermit permit = gate.try_begin_operation().value();
        OperationPermit moved = std::move(permit);
        OperationPermit assigned = gate.try_begin_operation().value();
        assigned = std::move(moved);  // the overwritten permit is released here
        EXPECT_FALSE(gate.try_reserve_installation());
    }
    // Both counts given back, none twice: an extra release would have closed
    // the gate for good.
    EXPECT_TRUE(gate.try_reserve_installation());
}

TEST(UpdateInstallGate, PoisonedLockRefusesEverythingAndReleasesChangeNothing) {
    UpdateInstallGate gate;
    std::optional<OperationPermit> held{gate.try_begin_operation().value()};
    gate.poison_lock_for_test();
    EXPECT_EQ(gate.try_begin_operation().error(), UpdateGateError::Unavailable);
    EXPECT_EQ(gate.try_reserve_installation().error(), UpdateGateError::Unavailable);
    held.reset();
    EXPECT_EQ(gate.try_reserve_installation().error(), UpdateGateError::Unavailable);
}

TEST(UpdateInstallGate, ConcurrentPermitsBalance) {
    UpdateInstallGate gate;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&gate] {
            for (int i = 0; i < 2000; ++i) {
                auto permit = gate.try_begin_operation();
                ASSERT_TRUE(permit);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(gate.try_reserve_installation());
}

TEST(ParseLeaseId, FollowsTheUnsignedParse) {
    struct Case {
        const char* id;
        std::optional<std::uint64_t> number;
    };
    const Case cases[] = {
        {"1", 1},
        {"0003", 3},
        {"+2", 2},
        {"0", 0},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"-1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.0", std::nullopt},
        {"++1", std::nullopt},
        {"1a", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_lease_id(c.id), c.number) << '"' << c.id << '"';
}

TEST(UpdateWorkflowLeases, LeaseHoldsItsPermitUntilFinished) {
    UpdateInstallGate gate;
    UpdateWorkflowLeases leases(gate);
    EXPECT_EQ(leases.begin().value(), "1");
    EXPECT_EQ(leases.begin().value(), "2");
    EXPECT_FALSE(gate.try_reserve_installation());
    EXPECT_TRUE(leases.finish("2").value());
    EXPECT_FALSE(leases.finish("+2").value());
    EXPECT_FALSE(gate.try_reserve_installation());
    EXPECT_TRUE(leases.finish("0001").value());
    EXPECT_TRUE(gate.try_reserve_installation());
}

TEST(UpdateWorkflowLeases, RefusedBeginSpendsNoNumber) {
    UpdateInstallGate gate;
    UpdateWorkflowLeases leases(gate);
    EXPECT_EQ(leases.begin().value(), "1");
    EXPECT_TRUE(leases.finish("1").value());
    {
        InstallationPermit installation = gate.try_reserve_installation().value();
        EXPECT_EQ(leases.begin().error(), UpdateGateError::InstallationReserved);
    }
    EXPECT_EQ(leases.begin().value(), "2");
}

TEST(UpdateWorkflowLeases, ExhaustedNumbersAndPoisonedLocks) {
    UpdateInstallGate gate;
    UpdateWorkflowLeases leases(gate);
    leases.set_last_lease_number_for_test(18446744073709551615ull);
    EXPECT_EQ(leases.begin().error(), UpdateGateError::Unavailable);

    UpdateInstallGate other_gate;
    UpdateWorkflowLeases other(other_gate);
    EXPECT_EQ(other.begin().value(), "1");
    other_gate.poison_lock_for_test();
    EXPECT_EQ(other.begin().error(), UpdateGateError::Unavailable);
    // Finishing still succeeds: the permit's release simply changes nothing.
    EXPECT_TRUE(other.finish("1").value());
    other.poison_lock_for_test();
    EXPECT_EQ(other.finish("1").error(), UpdateGateError::Unavailable);
    // An id that names no lease is answered without taking the lock.
    EXPECT_FALSE(other.finish("0").value());
}

}  // namespace
}  // namespace pv
