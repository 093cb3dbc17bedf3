#include "protocol/cmd_data_parser_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>

// Allocation failure injection for the build-failure scenario. While g_failAllocations is
// set, every allocation of this process throws std::bad_alloc. All non-aligned forms are
// replaced so that allocation and release always pair up under the sanitizers.
namespace {
std::atomic<bool> g_failAllocations{false};

void* Allocate(std::size_t size) {
    if (g_failAllocations.load(std::memory_order_relaxed)) {
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

std::string NameBytes(const char (&name)[32]) { return std::string(name, sizeof name); }

std::string Padded(const std::string& text) { return text + std::string(32 - text.size(), '\0'); }

TEST(FormatCmdDataParserNameTest, WritesZeroFilledName) {
    const struct {
        int32_t generation;
        const char* text;
    } cases[] = {
        {4, "E4CmdDataParser"},
        {5, "E5CmdDataParser"},
        {6, "E6CmdDataParser"},
        {0, "E0CmdDataParser"},
        {-1, "E-1CmdDataParser"},
        {123456, "E123456CmdDataParser"},
        {INT32_MAX, "E2147483647CmdDataParser"},
        {INT32_MIN, "E-2147483648CmdDataParser"},
    };
    for (const auto& c : cases) {
        char name[32];
        std::memset(name, 'x', sizeof name);
        FormatCmdDataParserName(c.generation, name);
        EXPECT_EQ(NameBytes(name), Padded(c.text)) << "generation " << c.generation;
    }
}

TEST(FindCmdDataParserTest, FindsBothGenerationsAndNothingElse) {
    iCmdDataParser* e4 = FindCmdDataParser("E4CmdDataParser");
    iCmdDataParser* e5 = FindCmdDataParser("E5CmdDataParser");
    ASSERT_NE(dynamic_cast<E4CmdDataParser*>(e4), nullptr);
    ASSERT_NE(dynamic_cast<E5CmdDataParser*>(e5), nullptr);

    char name[32];
    FormatCmdDataParserName(6, name);
    EXPECT_EQ(FindCmdDataParser(name), nullptr);
    // Names are compared byte by byte, whole.
    for (const char* other : {"e4cmddataparser", "E4CmdDataParse", "E4CmdDataParser ",
                              "E04CmdDataParser", ""}) {
        EXPECT_EQ(FindCmdDataParser(other), nullptr) << '"' << other << '"';
    }
    EXPECT_EQ(FindCmdDataParser(nullptr), nullptr);

    // Failed look-ups change nothing: the same two instances are still there.
    FormatCmdDataParserName(4, name);
    EXPECT_EQ(FindCmdDataParser(name), e4);
    FormatCmdDataParserName(5, name);
    EXPECT_EQ(FindCmdDataParser(name), e5);
}

// The scenarios below need a process whose registry has never been used. Each runs as a
// child that gtest starts afresh from main ("threadsafe" style), and reports through its
// exit code.
class FreshRegistryTest : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

int RaceFirstUse() {
    std::atomic<int> ready{0};
    iCmdDataParser* seen[2][2] = {};
    auto use = [&](int index) {
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        seen[index][0] = FindCmdDataParser("E4CmdDataParser");
        seen[index][1] = FindCmdDataParser("E5CmdDataParser");
    };
    std::thread host(use, 0);
    std::thread drain(use, 1);
    host.join();
    drain.join();
    const bool sound = seen[0][0] != nullptr && seen[0][1] != nullptr &&
                       seen[0][0] != seen[0][1] && seen[0][0] == seen[1][0] &&
                       seen[0][1] == seen[1][1];
    return sound ? 0 : 1;
}

TEST_F(FreshRegistryTest, FirstUsesFromTwoThreadsBuildOneRegistry) {
    for (int round = 0; round < 5; ++round) {
        EXPECT_EXIT(std::exit(RaceFirstUse()), testing::ExitedWithCode(0), "");
    }
}

int FailThenBuild() {
    g_failAllocations = true;
    bool threw = false;
    try {
        FindCmdDataParser("E4CmdDataParser");
    } catch (const std::bad_alloc&) {
        threw = true;
    }
    g_failAllocations = false;
    if (!threw) {
        return 1;
    }
    // The failed build left nothing behind: the next use builds the whole registry.
    if (dynamic_cast<E4CmdDataParser*>(FindCmdDataParser("E4CmdDataParser")) == nullptr ||
        dynamic_cast<E5CmdDataParser*>(FindCmdDataParser("E5CmdDataParser")) == nullptr) {
        return 2;
    }
    return 0;
}

TEST_F(FreshRegistryTest, FailedBuildIsRetriedByTheNextUse) {
    EXPECT_EXIT(std::exit(FailThenBuild()), testing::ExitedWithCode(0), "");
}

int ReleaseThenLookUp() {
    if (FindCmdDataParser("E4CmdDataParser") == nullptr) {
        return 1;
    }
    ReleaseCmdDataParsers();
    if (FindCmdDataParser("E4CmdDataParser") != nullptr ||
        FindCmdDataParser("E5CmdDataParser") != nullptr) {
        return 2;
    }
    // A second release, and the one that runs at exit, find an empty registry.
    ReleaseCmdDataParsers();
    return 0;
}

TEST_F(FreshRegistryTest, ReleaseEmptiesTheRegistryOnce) {
    EXPECT_EXIT(std::exit(ReleaseThenLookUp()), testing::ExitedWithCode(0), "");
}

}  // namespace
