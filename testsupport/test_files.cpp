/*
 * Wraps the workshop file helpers for tests, turning their failures into gtest failures and
 * std::filesystem paths into the workshop's strings.
 */
#include "test_files.h"

#include <gtest/gtest.h>

#include "workshop/paths.h"

namespace fs = std::filesystem;

ScratchDir::ScratchDir(const std::string &prefix, const fs::path &parent) {
    const std::string below = parent.empty() ? std::string() : workshop::FsString(parent);
    std::string error;
    // The added '-' gives names of the form PREFIX-<number>. On failure path_ stays empty, so the
    // destructor removes nothing.
    if (workshop::MakeScratchDirectory(below, prefix + "-", &path_, &error) != 0) ADD_FAILURE() << error;
}

ScratchDir::~ScratchDir() {
    if (!path_.empty()) workshop::RemoveTree(path_);
}

std::string ReadAll(const fs::path &path) {
    std::string bytes;
    workshop::ReadAll(workshop::FsString(path), &bytes);
    return bytes;
}

void WriteAll(const fs::path &path, const std::string &content) {
    std::string error;
    // A failure to make the folder is not reported here; the check on the write below covers it.
    if (path.has_parent_path()) workshop::MakeDirectories(workshop::FsString(path.parent_path()), &error);
    EXPECT_EQ(workshop::WriteAll(workshop::FsString(path), content), 0) << "cannot write " << path;
}

std::map<std::string, std::string> Snapshot(const fs::path &directory) {
    std::map<std::string, std::string> entries;
    for (const std::string &entry : workshop::ListTree(workshop::FsString(directory))) {
        const fs::path path = directory / workshop::FsPath(entry);
        // Keys are the relative paths that ListTree gives, so snapshots of different directories
        // can be compared.
        entries[entry] = fs::is_directory(path) ? std::string("<dir>") : ReadAll(path);
    }
    return entries;
}
