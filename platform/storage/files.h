#pragma once
// Whole-file reads and atomic writes (temp file, flush, rename).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::storage {

std::optional<std::string> ReadTextFile(const std::filesystem::path& path);
std::optional<std::vector<uint8_t>> ReadBinaryFile(const std::filesystem::path& path);
// Writes `data` to a temporary file beside `path`, flushes it and renames it
// over `path`, so a crash leaves either the old file or the new one whole.
bool WriteFileAtomic(const std::filesystem::path& path, std::string_view data, std::string* error = nullptr);
bool WriteFileAtomic(const std::filesystem::path& path, const std::vector<uint8_t>& data, std::string* error = nullptr);

// Test hook: the next atomic write on this thread stops after the temp file
// is written, as if the process had died before the rename.
void SimulateCrashBeforeRenameForTest();

}  // namespace engine::storage
