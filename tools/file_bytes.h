// Whole files in and out, for the command-line programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// Whether `path` names a regular file (not a folder, a device or a named
// pipe, which opening to read could wait on for ever).
bool IsRegularFile(const std::string& path);

// Reads the whole file into `bytes`. False, with the reason in `error`, when
// it cannot be opened or read, is no regular file, or is larger than `limit`.
bool ReadFileBytes(const std::string& path, size_t limit, std::vector<uint8_t>& bytes, std::string& error);

// Writes `bytes` to `path` whole or not at all: into a temporary file beside
// it, flushed to the disk, then renamed over `path`. On failure nothing is
// left behind and `error` says why.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace tools
