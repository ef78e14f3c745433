/*
 * The lines of the stand-in's call trace (HOTSYNC_TRACE) and of a HotSync log
 * file, written and read back here alone. A line is tab-separated fields
 * ended by LF; inside a field tab, newline, carriage return and backslash
 * stand as \t, \n, \r and \\, so any text keeps to one field of one line (a
 * bare carriage return would end a line for a reader that takes CR LF ends).
 */
#ifndef LENSFOLIO_WORKSHOP_LOG_LINE_H
#define LENSFOLIO_WORKSHOP_LOG_LINE_H

#include <stdint.h>

#include <string>
#include <vector>

namespace workshop {

std::string EscapeField(const std::string &text);
// A backslash before any other byte, or at the end, stands for itself.
std::string UnescapeField(const std::string &field);

// A HotSync log entry: "<activity>\t<text>\n".
std::string EncodeLogLine(int32_t activity, const std::string &text);
// A log line without its end: false when it holds no tab; else the activity as
// written and the text, unescaped.
bool DecodeLogLine(const std::string &line, std::string *activity, std::string *text);

// A traced call: "<operation>\t<injected 0|1>\t<result>\t<argument>...\n".
std::string EncodeTraceLine(const char *operation, bool injected, int64_t result,
                            const std::vector<std::string> &arguments);
// A trace line without its end, every field unescaped.
std::vector<std::string> DecodeTraceLine(const std::string &line);

}  // namespace workshop

#endif  // LENSFOLIO_WORKSHOP_LOG_LINE_H
