// Reads one Calibre ASCII results database with the reader the bindings use and prints, as one JSON
// object, the seconds of the read, the markers counted and kept, the file's size and the process's
// peak resident size (VmHWM). Usage: calibre_results_read <database> [max_results]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "verification/calibre_results.hpp"
#include "verification/verification_records.hpp"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: calibre_results_read <database> [max_results]\n");
        return 2;
    }
    const std::string path = argv[1];
    const uint64_t limit = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 0;
    tessel::ErrorHandler errors;
    tessel::VerificationResult result;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = tessel::read_calibre_results(path, limit, result, errors);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) {
        std::fprintf(stderr, "calibre_results_read: %s\n", errors.message.c_str());
        return 1;
    }
    // VmHWM is this program's own high-water mark; getrusage's maximum would carry over the size of
    // the process that forked it.
    uint64_t peak = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) peak = std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    nlohmann::json report = {{"seconds", seconds},
                             {"total", result.data["total"]},
                             {"kept", result.data["markers"].size()},
                             {"file_bytes", std::filesystem::file_size(path)},
                             {"peak_rss_bytes", peak}};
    std::printf("%s\n", report.dump().c_str());
    // The document is left to the process's end: freeing it is no part of reading it.
    std::fflush(stdout);
    std::_Exit(0);
}
