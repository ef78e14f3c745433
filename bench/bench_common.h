// What the bench programs take on their command lines and print: the lists
// to run (sizes and shapes), the work folder they make for themselves, the
// conduit they load, the clock, and counts and spreads of repeats as text.
#ifndef LENSFOLIO_BENCH_COMMON_H
#define LENSFOLIO_BENCH_COMMON_H

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_data.h"

struct ListOptions {
    std::vector<uint32_t> sizes{1000, 10000, 65535};
    std::vector<Shape> shapes{Shape::Typical, Shape::Full};
    std::string work;         // empty: a fresh folder of the program's own (MakeWorkDir)
    std::string conduitPath;  // the built Lenfol.dll unless --conduit
};

// --sizes 1000,10000,65535 (each from 1 to 65535), --shapes typical,full,
// --work DIR, --conduit Lenfol.dll.
void AddListOptions(CLI::App *app, ListOptions *o);
// -1 when the program goes on; else what it exits with: 0 after --help, 2
// after a command line it does not take (said on standard error).
int ParseCommandLine(CLI::App *app, int argc, char **argv);

// "65,535"
std::string Grouped(uint64_t value);
// "%.*f"
std::string Fixed(double value, int decimals);

// One figure of each repeat.
typedef std::vector<double> Samples;
double Median(Samples s);
// "median (min–max)"
std::string Spread(const Samples &s);
// Ratios of paired repeats (num[i] ÷ den[i]): "min / median / max".
std::string RatioSpread(const Samples &num, const Samples &den);

// A markdown table under "### title": the first `leftColumns` columns
// aligned left, the rest right.
void PrintTable(const std::string &title, const std::vector<std::string> &headings,
                const std::vector<std::vector<std::string>> &rows, size_t leftColumns = 1);

// The steady clock.
int64_t NowNanos();

// A fresh folder <prefix><number> in memory (tmpfs) where there is one: a
// disk's writeback would otherwise time the disk. Empty when none can be made.
std::string MakeWorkDir(const std::string &prefix);
// Whether a workshop call's status is 0; if not, its error goes to standard
// error.
bool Reported(int status, const std::string &error);
// The workshop's MakeDirectories and CopyFile, their failures reported.
bool MakeDirs(const std::string &path);
bool Copied(const std::string &from, const std::string &to);

#endif
