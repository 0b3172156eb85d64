#pragma once
// Where custom maps live and which files are map files.
#include <filesystem>
#include <string_view>

constexpr std::string_view kMapFileExtension = ".kzt";

// "maps" in the data folder, created when missing.
std::filesystem::path MapsFolder();
// A map file's name ends in ".kzt", in any letter case.
bool IsMapFile(const std::filesystem::path& path);
