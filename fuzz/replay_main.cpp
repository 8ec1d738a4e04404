// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Runs a fuzz target over files without libFuzzer, so that the ordinary gcc
// build replays the seed corpus and every kept crash input as a test.
// Arguments are files or directories (read one level deep, in name order);
// a missing directory is skipped, but finding no input at all is a failure,
// so that a wrong path cannot pass as an empty success.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

std::vector<uint8_t> readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int a = 1; a < argc; ++a) {
        const fs::path arg(argv[a]);
        if (fs::is_directory(arg)) {
            std::vector<fs::path> found;
            for (const fs::directory_entry& e : fs::directory_iterator(arg)) {
                if (e.is_regular_file() && e.path().filename().string()[0] != '.' &&
                    e.path().filename() != "README.md") {
                    found.push_back(e.path());
                }
            }
            std::sort(found.begin(), found.end());
            inputs.insert(inputs.end(), found.begin(), found.end());
        } else if (fs::is_regular_file(arg)) {
            inputs.push_back(arg);
        } else {
            std::printf("skipping %s: not found\n", argv[a]);
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    for (const fs::path& p : inputs) {
        const std::string name = p.string();
        std::printf("%s\n", name.c_str());
        std::fflush(stdout);
        const std::vector<uint8_t> bytes = readAll(p);
        fuzz::currentInput() = name.c_str();
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        fuzz::currentInput() = nullptr;
    }
    std::printf("replayed %zu inputs\n", inputs.size());
    return 0;
}
