/*
 * Files and folders for every piece of the workshop: the stand-in, the host,
 * the tests, the bench and the fuzzers. Files are read and written in binary
 * with stdio, folders handled with std::filesystem without its exceptions,
 * every path taken as paths.h says, so the Linux and the Windows builds share
 * them.
 */
#ifndef LENSFOLIO_WORKSHOP_FILES_H
#define LENSFOLIO_WORKSHOP_FILES_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

namespace workshop {

// What the file calls answer besides 0. The numbers are the stand-in's
// kStandinErrNotFound and kStandinErrIo (standin.h), which it hands on to its
// own callers as they come.
enum { kFileMissing = 0x4002, kFileFailed = 0x4011 };

// ---- Whole files
int ReadAll(const std::string &path, std::string *bytes);
// Replaced whole (Replacement below).
int WriteAll(const std::string &path, const std::string &bytes);
// Appends `text` with one write, creating the file if needed.
int Append(const std::string &path, const std::string &text);
// Both files read, and byte for byte the same.
bool SameContent(const std::string &a, const std::string &b);
// `to` replaced whole by the bytes of `from`: a copy cut short (a full disk,
// a killed program) leaves no torn file under the target's name. *error
// says which side failed.
int CopyFile(const std::string &from, const std::string &to, std::string *error);

// A file read piece by piece, mostly one piece after the other: it seeks
// only when a read does not start where the last one ended.
class Source {
public:
    int Open(const std::string &path);
    uint64_t Size() const { return size_; }
    // The whole piece, or kFileFailed.
    int Read(uint64_t offset, void *into, size_t size);
    void Close() { file_.reset(); }

private:
    std::unique_ptr<FILE, int (*)(FILE *)> file_{nullptr, fclose};
    uint64_t size_ = 0, at_ = 0;
};

// A file replaced whole: the bytes go to a temporary file beside it, which
// Commit renames over it, so a reader never sees half a file and a failure
// leaves the old one. Not committed, the temporary file is removed.
class Replacement {
public:
    explicit Replacement(const std::string &path);
    ~Replacement();
    void Write(const void *data, size_t size);
    void Copy(Source *from, uint64_t offset, size_t size);
    int Commit();

private:
    void Flush();
    std::string path_, temporary_;
    FILE *file_;
    std::unique_ptr<char[]> buffer_;
    size_t used_ = 0;
    bool failed_ = false, renamed_ = false;
};

// ---- Folders
bool IsFile(const std::string &path);
bool IsDirectory(const std::string &path);
// kFileFailed, with *error saying why, when `path` is no directory afterwards.
int MakeDirectories(const std::string &path, std::string *error);
// Names of the regular files in `dir`, sorted; empty when it does not exist.
std::vector<std::string> ListFiles(const std::string &dir);
// Every file and folder below `dir`, as paths relative to it, sorted.
std::vector<std::string> ListTree(const std::string &dir);
// A new folder <parent>/<prefix><number> (parent made first; empty: the
// system's temporary folder). Programs running side by side each get
// their own.
int MakeScratchDirectory(const std::string &parent, const std::string &prefix, std::string *path,
                         std::string *error);
// Both leave nothing behind where they can and report nothing.
void RemoveFile(const std::string &path);
void RemoveTree(const std::string &path);
// The last part of a '/'-separated path.
std::string BaseName(const std::string &path);

}  // namespace workshop

#endif  // LENSFOLIO_WORKSHOP_FILES_H
