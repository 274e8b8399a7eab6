// Helpers of the layout file tests: a private temporary directory, whole-file reads and writes,
// and a reader over bytes held in memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/byte_reader.hpp"

namespace tessel::test_support {

// A private directory made for one test and removed with everything in it (write permission given
// back first, so a test may leave read-only directories behind).
class TempDirectory {
public:
    TempDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "veltrix_test_XXXXXX").string();
        if (char* made = mkdtemp(pattern.data())) path_ = made;
    }
    ~TempDirectory() {
        if (path_.empty()) return;
        std::error_code ignored;
        const auto writable = [&](const std::filesystem::path& directory) {
            std::filesystem::permissions(directory, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        };
        writable(path_);
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
             !ignored && it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
            if (it->is_directory(ignored) && !it->is_symlink(ignored)) writable(it->path());
        std::filesystem::remove_all(path_, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    std::string file(const std::string& name) const { return (std::filesystem::path(path_) / name).string(); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Files and directories below `directory`, counted recursively.
inline std::size_t entries_in(const std::string& directory) {
    std::size_t count = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(directory);
         it != std::filesystem::recursive_directory_iterator(); ++it)
        ++count;
    return count;
}

inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Delivers `bytes`, at most `chunk` per fetch (to exercise partial reads); with `sized`, telling
// their number ahead as a file does.
class ChunkedBytes : public ByteSource {
public:
    ChunkedBytes(std::vector<uint8_t> bytes, std::size_t chunk, bool sized = false)
        : bytes_(std::move(bytes)), chunk_(chunk), sized_(sized) {}
    std::optional<uint64_t> size() const override {
        return sized_ ? std::optional<uint64_t>(bytes_.size()) : std::nullopt;
    }
    bool fetch(uint8_t* buffer, std::size_t size, std::size_t& count, ErrorHandler&) override {
        count = std::min({size, chunk_, bytes_.size() - next_});
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(next_), count, buffer);
        next_ += count;
        return true;
    }

private:
    std::vector<uint8_t> bytes_;
    std::size_t chunk_;
    bool sized_;
    std::size_t next_ = 0;
};

// A reader over `bytes` fetched in pieces of at most `chunk`.
class BytesInput : public ByteReader {
public:
    explicit BytesInput(std::vector<uint8_t> bytes, std::size_t chunk = SIZE_MAX, bool sized = false)
        : ByteReader(std::make_unique<ChunkedBytes>(std::move(bytes), chunk, sized)) {}
};

}  // namespace tessel::test_support
