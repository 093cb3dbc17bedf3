#include "protocol/property.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

TEST(PropertyTest, WithoutGetterThrows) {
    const Property<unsigned short> empty;
    const Property<const unsigned char&> emptyReference;
    for (int form = 0; form < 3; ++form) {
        try {
            if (form == 0) {
                empty();
            } else if (form == 1) {
                empty.Get();
            } else {
                emptyReference();
            }
            ADD_FAILURE() << "no exception, form " << form;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "property no getter");
        }
    }
}

TEST(PropertyTest, RunsTheGetterOnEveryCall) {
    int calls = 0;
    const Property<int> counted([&calls] { return ++calls; });
    EXPECT_EQ(counted(), 1);
    EXPECT_EQ(counted.Get(), 2);
    EXPECT_EQ(calls, 2);

    unsigned char byte = 7;
    const Property<const unsigned char&> reference([&byte]() -> const unsigned char& {
        return byte;
    });
    EXPECT_EQ(&reference(), &byte);
    byte = 9;
    EXPECT_EQ(reference(), 9);
}

}  // namespace
