#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "platform/common/UniqueHandle.h"
#include "tests/support/CaseName.h"

namespace {

// A C object as sd-bus and xkbcommon hand them out: the library counts its references.
struct Counted {
    int references = 1;
};
Counted* drop(Counted* object) {
    --object->references;
    return nullptr;
}
using Handle = halterby::UniqueHandle<Counted, &drop>;

struct OwnershipCase {
    std::string name;
    // What is done with handles to two objects, each holding one reference.
    std::function<void(Counted& a, Counted& b)> play;
    int referencesOfA;  // what is left of each object's one reference
    int referencesOfB;
};

class UniqueHandleTest : public testing::TestWithParam<OwnershipCase> {};

// However a handle is passed on or given another object, each reference is dropped exactly once.
TEST_P(UniqueHandleTest, DropsEachReferenceExactlyOnce) {
    Counted a;
    Counted b;
    GetParam().play(a, b);
    EXPECT_EQ(a.references, GetParam().referencesOfA);
    EXPECT_EQ(b.references, GetParam().referencesOfB);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UniqueHandleTest,
    testing::Values(OwnershipCase{"goneAtTheEndOfScope", [](Counted& a, Counted&) { const Handle h(&a); }, 0,
                                  1},
                    OwnershipCase{"movedOn",
                                  [](Counted& a, Counted&) {
                                      Handle first(&a);
                                      const Handle second(std::move(first));
                                      EXPECT_FALSE(first);  // NOLINT: a moved-from handle is empty
                                  },
                                  0, 1},
                    OwnershipCase{"movedOverAnother",
                                  [](Counted& a, Counted& b) {
                                      Handle holdsA(&a);
                                      Handle holdsB(&b);
                                      holdsB = std::move(holdsA);
                                      EXPECT_EQ(b.references, 0) << "the one replaced goes at once";
                                      EXPECT_EQ(holdsB.get(), &a);
                                  },
                                  0, 0},
                    OwnershipCase{"movedOntoItself",
                                  [](Counted& a, Counted&) {
                                      Handle h(&a);
                                      Handle& same = h;
                                      h = std::move(same);
                                      EXPECT_EQ(a.references, 1) << "still held";
                                  },
                                  0, 1},
                    // A C function given put() stores its new reference where the old one was.
                    OwnershipCase{"refilledThroughPut",
                                  [](Counted& a, Counted& b) {
                                      Handle h(&a);
                                      *h.put() = &b;
                                      EXPECT_EQ(a.references, 0);
                                  },
                                  0, 0},
                    OwnershipCase{"emptyNeverDropsAnything", [](Counted&, Counted&) { Handle h; }, 1, 1}),
    CaseName());

}  // namespace
