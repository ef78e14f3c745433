// What both bench programs take on their command lines and print: the lists
// to run (sizes and shapes), the work folder they make for themselves, the
// conduit they load, and counts with thousands separators.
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

// A fresh folder <prefix><number> in memory (tmpfs) where there is one: a
// disk's writeback would otherwise time the disk. Empty when none can be made.
std::string MakeWorkDir(const std::string &prefix);

#endif
