// Files and scratch folders as the test suites use them, on the workshop's
// file helpers (workshop/files.h), which they also call by their plain
// names. Named so as not to meet the Win32 ReadFile and WriteFile of
// <windows.h>.
#ifndef LENSFOLIO_TESTSUPPORT_TEST_FILES_H
#define LENSFOLIO_TESTSUPPORT_TEST_FILES_H

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "workshop/files.h"
#include "workshop/text.h"

using workshop::Lines;
using workshop::ListTree;
using workshop::Split;

// A fresh folder PREFIX-<number> below `parent` (the system's temporary
// folder when empty), removed with all it holds when the object goes. A
// folder that cannot be made fails the test and leaves Path() empty.
class ScratchDir {
public:
    explicit ScratchDir(const std::string &prefix,
                        const std::filesystem::path &parent = std::filesystem::path());
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::string &Path() const { return path_; }

private:
    std::string path_;
};

// The whole file; empty when it cannot be read.
std::string ReadAll(const std::filesystem::path &path);
// Replaces the file, making its folder first; a failed write fails the test.
void WriteAll(const std::filesystem::path &path, const std::string &content);
// Every file and folder below `directory` (workshop::ListTree), each with its
// content ("<dir>" for a folder): two snapshots are equal when nothing below
// `directory` changed.
std::map<std::string, std::string> Snapshot(const std::filesystem::path &directory);

#endif  // LENSFOLIO_TESTSUPPORT_TEST_FILES_H
