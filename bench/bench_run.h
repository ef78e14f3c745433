// What both bench programs share: the conduit loaded as a HotSync Manager
// loads it, the generated lists on disk, and one HotSync run through
// OpenConduit and the stand-in, as the conduit tests drive it.
#ifndef LENSFOLIO_BENCH_RUN_H
#define LENSFOLIO_BENCH_RUN_H

#include <cstdint>
#include <string>
#include <vector>

#include "bench_common.h"
#include "bench_data.h"
#include "platform.h"
#include "workshop/conduit_library.h"

using Conduit = workshop::ConduitExports;

// What both programs do first: the command line that `app` defines read into
// *o, the stand-in's functions found (ResolveStandin) and the conduit
// loaded. -1 when the program goes on; else what it exits with.
int StartBench(CLI::App *app, int argc, char **argv, ListOptions *o, Conduit *conduit);

// A HotSync's own folder: <root>/handheld/ is the stand-in handheld and
// <root>/Lenfol/ the conduit's desktop directory.
std::string HandheldDir(const std::string &root);
std::string DesktopDir(const std::string &root);

// Lays out `root` as a HotSync of this sync type starts: the generated
// LenfolDB.pdb on the handheld and the generated Cameras.txt on the desktop
// (the export replaces the latter).
bool PrepareHotSync(const BenchCase &bench, const std::string &root);

// Runs OpenConduit with this sync type against `root`; true when it returned
// 0 and logged no error. The caller measures around it.
struct HotSyncRun {
    const Conduit *conduit;
    SyncProperties properties;
};
void SetUpHotSync(const Conduit &conduit, const std::string &root, int32_t syncType,
                  HotSyncRun *run);
int32_t RunHotSync(HotSyncRun *run);
bool HotSyncSucceeded(int32_t status, std::string *why);

// The limit for this design: every line of `in` read with fgets into one
// buffer and written to `out` unchanged. Returns the nanoseconds it took, or
// -1 on an I/O error.
int64_t BareLoop(const std::string &in, const std::string &out);

#endif
