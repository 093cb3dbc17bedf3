/*
 * Checks Property, a callable member that runs a getter from a row of slots on the owner it was
 * built with. One row can serve several properties, since the owner is bound to each property and
 * not to the row. Without a getter, a call must throw instead of returning a value.
 */
#include "protocol/property.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// The counter is mutable because getters receive a const owner, yet the tests need to see how
// often one ran.
struct Owner {
    mutable int calls = 0;
    unsigned char byte = 0;
};

int CountCall(const Owner& o) {
    return ++o.calls;
}

const unsigned char& ByteOf(const Owner& o) {
    return o.byte;
}

// Four forms are tried: a call and Get without slots, a reference result without slots, and a row
// whose getter is empty.
TEST(PropertyTest, WithoutGetterThrows) {
    const Owner owner;
    const Property<Owner, unsigned short> noSlots;
    const Property<Owner, const unsigned char&> noSlotsReference;
    const Property<Owner, unsigned short>::Slots emptyRow;
    const Property<Owner, unsigned short> emptyGetter(emptyRow, owner);
    for (int form = 0; form < 4; ++form) {
        try {
            if (form == 0) {
                noSlots();
            } else if (form == 1) {
                noSlots.Get();
            } else if (form == 2) {
                noSlotsReference();
            } else {
                emptyGetter();
            }
            ADD_FAILURE() << "no exception, form " << form;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "property no getter");
        }
    }
}

TEST(PropertyTest, RunsTheSharedGetterOnItsOwnOwnerOnEveryCall) {
    const Property<Owner, int>::Slots countRow{&CountCall, {}, {}};
    const Property<Owner, const unsigned char&>::Slots byteRow{&ByteOf, {}, {}};
    Owner a;
    Owner b;
    const Property<Owner, int> countA(countRow, a);
    const Property<Owner, int> countB(countRow, b);
    // The results 1, 2, 1 show that the call form and Get both run the getter afresh, and that
    // each owner keeps its own count.
    EXPECT_EQ(countA(), 1);
    EXPECT_EQ(countA.Get(), 2);
    EXPECT_EQ(countB(), 1);
    EXPECT_EQ(a.calls, 2);
    EXPECT_EQ(b.calls, 1);

    const Property<Owner, const unsigned char&> byteA(byteRow, a);
    const Property<Owner, const unsigned char&> byteB(byteRow, b);
    // Equal addresses prove that the reference reaches the owner's byte without an intermediate
    // copy, which is why the later write to a.byte is visible through byteA.
    EXPECT_EQ(&byteA(), &a.byte);
    EXPECT_EQ(&byteB(), &b.byte);
    a.byte = 9;
    EXPECT_EQ(byteA(), 9);
    EXPECT_EQ(byteB(), 0);
}

}  // namespace
