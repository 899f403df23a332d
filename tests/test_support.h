// Small helpers shared by the test programs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "driver/tessary.h"

namespace test_support {

inline std::string SourcePath(const std::string& relative) {
    return std::string(TESSARY_SOURCE_DIR) + "/" + relative;
}

// Path of a test file kept in the repository (tests/data/..., bench/logs/...,
// demo/...), or "" when it is missing.
inline std::string DataPath(const std::string& relative) {
    const std::string path = SourcePath(relative);
    return std::ifstream(path) ? path : "";
}

// Fails the current test when a file of the repository's test data is
// missing: a test without its data has tested nothing.
#define REQUIRE_DATA(var, relative)                                            \
    const std::string var = test_support::DataPath(relative);                  \
    ASSERT_FALSE(var.empty()) << "test data missing: " << (relative)

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A file in a private temporary folder, removed when the object goes.
class TempFile {
public:
    explicit TempFile(const std::vector<uint8_t>& bytes, const std::string& suffix = ".bin") {
        char pattern[] = "/tmp/tessary-test-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd >= 0) close(fd);
        path_ = std::string(pattern) + suffix;
        std::rename(pattern, path_.c_str());
        Write(bytes);
    }
    ~TempFile() { std::remove(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    void Write(const std::vector<uint8_t>& bytes) const {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

// Puts a record with a recognisable one-byte buffer into a list and links the
// entry to it, as a loader would: for tests of the bank that do not read files.
template <class Record>
void AppendFakeRecord(std::vector<Record>& list, int16_t& count, SoundFile& entry, uint8_t tag) {
    Record record;
    record.priority = entry.priority;
    record.length = 1;
    record.data.reset(new uint8_t[1]{tag});
    list.push_back(std::move(record));
    entry.mediaIndex = count++;
    entry.loadedType = entry.mediaType;
}

}  // namespace test_support
