#include "protocol/cmd_data_parser_registry.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "protocol/broadcast_frame.h"
#include "protocol/e5_header.h"

namespace {

const char kE4Name[] = "E4CmdDataParser";
const char kE5Name[] = "E5CmdDataParser";

// std::less<> lets a look-up compare the caller's text in place, without building a string.
using ParserMap = std::map<std::string, std::unique_ptr<iCmdDataParser>, std::less<>>;

// Built at most once. std::call_once would fit, but where it rests on pthread_once (and under
// the thread sanitizer) a build that throws can leave every later caller waiting forever.
// Both are constant-initialized, so a use from any static constructor finds them ready.
std::atomic<bool> g_built{false};
std::mutex g_buildMutex;

ParserMap& Entries() {
    static ParserMap entries;
    return entries;
}

void BuildRegistry() {
    // Filled aside and moved in at the end, so a throw leaves no half-built registry behind.
    ParserMap built;
    built.emplace(kE4Name, std::make_unique<E4CmdDataParser>());
    built.emplace(kE5Name, std::make_unique<E5CmdDataParser>());
    Entries().swap(built);
    // Without the exit hook the codecs merely live until the process ends.
    static_cast<void>(std::atexit(&ReleaseCmdDataParsers));
}

// The codecs of the decode trial, generations 4 and 5 in trial order, found by name once and
// then used without a look-up per datagram. Cleared with the registry, so a trial after the
// release finds what a look-up by name finds: nothing.
constexpr int32_t kTrialGenerations[] = {4, 5};
std::atomic<iCmdDataParser*> g_trialCodecs[2] = {{nullptr}, {nullptr}};
std::atomic<bool> g_trialCodecsResolved{false};

void ResolveTrialCodecs() {
    for (std::size_t i = 0; i < 2; ++i) {
        char name[32];
        FormatCmdDataParserName(kTrialGenerations[i], name);
        g_trialCodecs[i].store(FindCmdDataParser(name), std::memory_order_relaxed);
    }
    g_trialCodecsResolved.store(true, std::memory_order_release);
}

// The largest datagram that decodes into at most kFrameBufferCapacity bytes.
int32_t DecodeSourceLimit(int32_t generation) {
    return generation == 5 ? kFrameBufferCapacity + kE5HeaderSize : kFrameBufferCapacity;
}

}  // namespace

void FormatCmdDataParserName(int32_t generation, char (&name)[32]) {
    std::memset(name, 0, sizeof name);
    std::snprintf(name, sizeof name, "E%dCmdDataParser", static_cast<int>(generation));
}

void RegisterCmdDataParsers() {
    if (g_built.load(std::memory_order_acquire)) {
        return;
    }
    const std::lock_guard<std::mutex> lock(g_buildMutex);
    if (!g_built.load(std::memory_order_relaxed)) {
        BuildRegistry();
        g_built.store(true, std::memory_order_release);
    }
}

iCmdDataParser* FindCmdDataParser(const char* name) {
    RegisterCmdDataParsers();
    if (name == nullptr) {
        return nullptr;
    }
    const ParserMap& entries = Entries();
    const auto found = entries.find(name);
    return found == entries.end() ? nullptr : found->second.get();
}

void ReleaseCmdDataParsers() {
    ParserMap& entries = Entries();
    if (entries.empty()) {
        return;
    }
    g_trialCodecsResolved.store(false, std::memory_order_relaxed);
    for (std::atomic<iCmdDataParser*>& codec : g_trialCodecs) {
        codec.store(nullptr, std::memory_order_relaxed);
    }
    entries.erase(kE4Name);
    entries.erase(kE5Name);
    entries.clear();
}

void TryDecode(FrameBuffer* output, const unsigned char* data, int32_t length) {
    if (output == nullptr) {
        return;
    }
    if (!g_trialCodecsResolved.load(std::memory_order_acquire)) {
        ResolveTrialCodecs();
    }
    for (std::size_t i = 0; i < 2; ++i) {
        const int32_t generation = kTrialGenerations[i];
        iCmdDataParser* parser = g_trialCodecs[i].load(std::memory_order_relaxed);
        if (parser == nullptr) {
            output->length = 0;
            continue;
        }
        // An over-long datagram is cut, so that a frame at its start still decodes and the
        // reply checks reject one that does not fit.
        const int32_t sourceLength = std::min(length, DecodeSourceLimit(generation));
        parser->Decode(data, sourceLength, output->data, &output->length);
        if (output->data[0] == kFramePrefixByte0 && output->data[1] == kFramePrefixByte1) {
            // The length may be stale when this decode wrote nothing; never index outside.
            if (output->length >= 1 && output->length <= kFrameBufferCapacity) {
                output->data[output->length - 1] = kFrameEndByte;
            }
            return;
        }
    }
}
