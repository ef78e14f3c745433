/*
 * Text helpers built on the standard library: splitting on one byte, line splitting on top of
 * that, trimming, bounded integer parsing through strtoll, and environment lookup.
 */
#include "workshop/text.h"

#include <cerrno>
#include <cstdlib>

namespace workshop {

std::vector<std::string> Split(const std::string &text, char separator) {
    // Starting with one empty piece means "" gives [""] and each separator opens a new piece:
    // "a,,b" gives a, "", b, and "a," gives a, "".
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == separator) parts.emplace_back();
        else parts.back() += c;
    }
    return parts;
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines = Split(text, '\n');
    // Split always returns at least one piece, so back() is safe; dropping an empty last piece
    // turns "x\n" into one line and "" into none.
    if (lines.back().empty()) lines.pop_back();
    for (std::string &line : lines) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    return lines;
}

std::string Trim(const std::string &text) {
    const char *blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool ParseInteger(const std::string &text, int base, long long low, long long high,
                  long long *value) {
    // Without this check, strtoll would consume nothing from "", leave *end at the terminator and
    // report 0 as a success.
    if (text.empty()) return false;
    char *end = nullptr;
    errno = 0;
    long long parsed = std::strtoll(text.c_str(), &end, base);
    // errno flags values beyond long long, and *end flags any bytes left after the number, such as
    // "12x".
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
    *value = parsed;
    return true;
}

std::string Environment(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

}  // namespace workshop
