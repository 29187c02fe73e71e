#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11/PointerBarriers.h"
#include "tests/support/CaseName.h"
#include "tests/x11/support/BarrierTest.h"

namespace {

using halterby::x11::BarrierGuard;
using halterby::x11::PointerBarriers;
using halterby::xtest::BarrierTest;
using halterby::xtest::linesAround;

/// What a guard hears, in order: "up" for a barrier it did not know yet, "down".
struct HeardGuard final : BarrierGuard {
    void barriersUp(std::uint32_t barrier) override {
        heard.emplace_back("up");
        barriers.push_back(barrier);
    }
    void barriersDown() override { heard.emplace_back("down"); }
    std::optional<std::string> takeLetGo() override { return std::nullopt; }
    std::vector<std::string> heard;
    std::vector<std::uint32_t> barriers;
};

struct GuardCase {
    std::string name;
    std::function<void(std::unique_ptr<PointerBarriers>&)> after;  // what happens once raised
    std::vector<std::string> heard;
    int stopsAtX;  // where a push far to the left from the middle ends afterwards
};

class PointerBarriersTest : public BarrierTest, public testing::WithParamInterface<GuardCase> {
protected:
    void SetUp() override {
        BarrierTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        barriers = std::make_unique<PointerBarriers>(*connection);
        barriers->guardWith(&guard);
    }

    HeardGuard guard;
    std::unique_ptr<PointerBarriers> barriers;
};

// The guard hears of every barrier it may have to end the connection through, and of their
// end; and the barriers never outlive their owner on a connection that lives on.
TEST_P(PointerBarriersTest, TheGuardHearsOfEachChangeAndTheOwnerTakesThemWithIt) {
    ASSERT_TRUE(barriers->raise(linesAround(300, 200, 939, 599)));
    GetParam().after(barriers);
    settle();
    EXPECT_EQ(guard.heard, GetParam().heard);
    if (guard.barriers.size() == 2) {
        EXPECT_NE(guard.barriers[0], guard.barriers[1]) << "told of the new barrier";
    }
    session->warpTo({620, 400});
    session->moveBy(-1000, 0);
    EXPECT_EQ(session->pointer().x, GetParam().stopsAtX);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PointerBarriersTest,
    testing::Values(
        GuardCase{"Raised", [](auto&) {}, {"up"}, 300},
        GuardCase{"Lowered", [](auto& b) { b->lower(); }, {"up", "down"}, 0},
        // The first barrier is the one the guard knows: a new one there is told, others are not.
        GuardCase{
            "MovedSideways", [](auto& b) { b->place(linesAround(310, 200, 949, 599)); }, {"up", "up"}, 310},
        GuardCase{"MovedDown", [](auto& b) { b->place(linesAround(300, 230, 939, 629)); }, {"up"}, 300},
        GuardCase{"GoneWithTheOwner", [](auto& b) { b.reset(); }, {"up", "down"}, 0}),
    CaseName());

}  // namespace
