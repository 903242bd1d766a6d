/*
 * Joins and folds the path as text alone, without looking at the disk.
 */
#include "common/GuidePath.h"

#include <filesystem>

std::string InstalledGuidePath(const std::string& programDirectory) {
    const std::filesystem::path prefix = std::filesystem::path(programDirectory) / "..";
    return (prefix / KELVANE_GUIDE_DIR / "README.md").lexically_normal().string();
}
