// Feeds files to LLVMFuzzerTestOneInput without libFuzzer, so a corpus runs as a plain test.
// Arguments are files or directories (every regular file inside, in name order); with none,
// the corpus directory built in at compile time is used. Fails when no input was found.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Inputs(const fs::path& where) {
    std::vector<fs::path> inputs;
    std::error_code error;
    if (fs::is_directory(where, error)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(where, error)) {
            if (entry.is_regular_file(error)) {
                inputs.push_back(entry.path());
            }
        }
        std::sort(inputs.begin(), inputs.end());
    } else if (fs::is_regular_file(where, error)) {
        inputs.push_back(where);
    }
    return inputs;
}

bool Replay(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file.string().c_str());
        return false;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    // A copy of exactly the input's size, so that reading past it shows under a sanitizer.
    std::vector<uint8_t> input(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(input.empty() ? nullptr : input.data(), input.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> roots;
    for (int i = 1; i < argc; ++i) {
        roots.emplace_back(argv[i]);
    }
#ifdef FPDSCAN_DEFAULT_CORPUS
    if (roots.empty()) {
        roots.emplace_back(FPDSCAN_DEFAULT_CORPUS);
    }
#endif
    std::size_t replayed = 0;
    for (const fs::path& root : roots) {
        for (const fs::path& file : Inputs(root)) {
            if (!Replay(file)) {
                return 1;
            }
            ++replayed;
        }
    }
    std::printf("replayed %zu inputs\n", replayed);
    return replayed > 0 ? 0 : 1;
}
