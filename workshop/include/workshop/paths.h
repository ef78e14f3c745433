/*
 * Narrow paths as each platform's file calls take them, one implementation
 * per platform chosen by the build: paths_posix.cpp, paths_win32.cpp.
 */
#ifndef LENSFOLIO_WORKSHOP_PATHS_H
#define LENSFOLIO_WORKSHOP_PATHS_H

#include <filesystem>
#include <string>

namespace workshop {

// The setup programs build Windows paths, so on Linux each backslash becomes
// '/'. On Windows the path stays as it is: in a double-byte code page a
// backslash byte may be the second half of a letter.
std::string NativePath(std::string path);
// std::filesystem's view of a narrow path, and back. Its own conversion
// follows the C runtime's locale, which a host may have left at "C"; these
// take the ANSI code page on Windows, as the A calls and fopen do.
std::filesystem::path FsPath(const std::string &path);
std::string FsString(const std::filesystem::path &path);
// A Windows path that starts at a root or a drive counts too.
bool IsAbsolutePath(const std::string &path);

}  // namespace workshop

#endif  // LENSFOLIO_WORKSHOP_PATHS_H
