/*
 * On POSIX, backslashes in Windows-style paths become slashes, and std::filesystem takes narrow
 * strings unchanged in both directions.
 */
#include <algorithm>

#include "workshop/paths.h"

namespace workshop {

std::string NativePath(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::filesystem::path FsPath(const std::string &path) { return path; }
std::string FsString(const std::filesystem::path &path) { return path.string(); }

}  // namespace workshop
