/*
 * Text taken apart: pieces between separators, lines, trimmed words, whole
 * numbers, and environment variables as text.
 */
#ifndef LENSFOLIO_WORKSHOP_TEXT_H
#define LENSFOLIO_WORKSHOP_TEXT_H

#include <string>
#include <vector>

namespace workshop {

// The pieces between separators; a text ending in one ends in an empty piece.
std::vector<std::string> Split(const std::string &text, char separator);
// The lines of a text without their ends (LF or CR LF); no piece after a
// final end.
std::vector<std::string> Lines(const std::string &text);
// Without blanks, tabs, CRs and LFs at either end.
std::string Trim(const std::string &text);
// A whole text as an integer within [low, high] (base 0 allows 0x).
bool ParseInteger(const std::string &text, int base, long long low, long long high,
                  long long *value);
std::string Environment(const char *name);  // "" when unset

}  // namespace workshop

#endif  // LENSFOLIO_WORKSHOP_TEXT_H
