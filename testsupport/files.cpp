/*
 * Gives the tests scratch folders and whole-file helpers built on std::filesystem. ScratchDir
 * claims a uniquely named folder and removes it on destruction, while ReadAll, WriteAll, ListTree
 * and Snapshot read and write trees byte for byte. Split and Lines cut text for the trace and log
 * readers.
 */
#include "files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include "os.h"

namespace fs = std::filesystem;

ScratchDir::ScratchDir(const std::string &prefix, const fs::path &parent) {
    std::error_code error;
    const fs::path base = parent.empty() ? fs::temp_directory_path(error) : parent;
    std::random_device random;
    // Test programs run side by side: create_directory is the atomic claim.
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        // Up to 100 random names are tried; create_directories returns true only when it made the
        // folder, so a name another process already took is passed over.
        const fs::path candidate = base / (prefix + "-" + std::to_string(random()));
        if (fs::create_directories(candidate, error)) path_ = candidate.string();
    }
    if (path_.empty()) ADD_FAILURE() << "cannot make a scratch folder below " << base;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!path_.empty()) fs::remove_all(path_, ignored);
}

std::string ReadAll(const fs::path &path) {
    // Binary mode keeps CR LF as written; a file that cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteAll(const fs::path &path, const std::string &content) {
    std::error_code ignored;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Closing first flushes the stream, so a write that fails on flush still shows in good().
    out.close();
    EXPECT_TRUE(out.good()) << "cannot write " << path;
}

std::vector<std::string> ListTree(const fs::path &directory) {
    std::vector<std::string> entries;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(directory))
        entries.push_back(standin::os::FsString(fs::relative(entry.path(), directory)));
    // Sorting makes the list independent of the order the directory iteration returns.
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::map<std::string, std::string> Snapshot(const fs::path &directory) {
    std::map<std::string, std::string> entries;
    for (const std::string &entry : ListTree(directory)) {
        const fs::path path = directory / standin::os::FsPath(entry);
        entries[entry] = fs::is_directory(path) ? std::string("<dir>") : ReadAll(path);
    }
    return entries;
}

std::vector<std::string> Split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    // For "a,b," with ',' the pieces are "a", "b" and a final empty one; an empty text gives one
    // empty piece.
    for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    parts.push_back(text.substr(start));
    return parts;
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines = Split(text, '\n');
    // Split always returns at least one piece, so back() is safe: "x\r\ny\n" splits into "x\r",
    // "y" and "", the empty last piece is dropped, and the CR is stripped below.
    if (lines.back().empty()) lines.pop_back();
    for (std::string &line : lines) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    return lines;
}
