#include "bench_run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "standin.h"
#include "standin_meter.h"
#include "workshop/files.h"

namespace {

// fgets takes the line into one static buffer of the conduit's size.
char g_bareBuffer[66000];

}  // namespace

int StartBench(CLI::App *app, int argc, char **argv, ListOptions *o, Conduit *conduit) {
    const int parsed = ParseCommandLine(app, argc, argv);
    // A non-negative result is the exit code and is returned as is.
    if (parsed >= 0) return parsed;
    unsetenv("HOTSYNC_LOG");
    if (!ResolveStandin()) return 1;
    std::string error;
    return Reported(workshop::LoadConduitLibrary(o->conduitPath, conduit, &error), error) ? -1 : 1;
}

std::string HandheldDir(const std::string &root) { return root + "/handheld"; }
// Only this one ends in a slash, so PrepareHotSync appends "/LenfolDB.pdb" to the handheld folder
// but "Cameras.txt" here.
std::string DesktopDir(const std::string &root) { return root + "/Lenfol/"; }

bool PrepareHotSync(const BenchCase &bench, const std::string &root) {
    return MakeDirs(HandheldDir(root)) && MakeDirs(DesktopDir(root)) &&
           Copied(bench.LenfolPdb(), HandheldDir(root) + "/LenfolDB.pdb") &&
           Copied(bench.CamerasTxt(), DesktopDir(root) + "Cameras.txt");
}

void SetUpHotSync(const Conduit &conduit, const std::string &root, int32_t syncType,
                  HotSyncRun *run) {
    StandinSetHandheldDir(HandheldDir(root).c_str());
    StandinSetLogFile(nullptr);
    StandinClearFaults();
    StandinClearLog();
    run->conduit = &conduit;
    // Zeroing first means that strncpy, which copies at most size−1 bytes, leaves pathName
    // terminated even when a long path is cut.
    std::memset(&run->properties, 0, sizeof run->properties);
    run->properties.syncType = syncType;
    const std::string desktop = DesktopDir(root);
    std::strncpy(run->properties.pathName, desktop.c_str(), sizeof run->properties.pathName - 1);
}

int32_t RunHotSync(HotSyncRun *run) {
    return run->conduit->openConduit(nullptr, &run->properties);
}

bool HotSyncSucceeded(int32_t status, std::string *why) {
    if (status != 0) {
        *why = "OpenConduit returned " + std::to_string(status);
        return false;
    }
    for (size_t i = 0; i < StandinLogCount(); ++i) {
        if (StandinLogActivity(i) == kLogActivityError) {
            *why = std::string("logged \"") + StandinLogText(i) + "\"";
            return false;
        }
    }
    if (StandinOpenDatabaseCount() != 0) {
        *why = "a database was left open";
        return false;
    }
    return true;
}

int64_t BareLoop(const std::string &in, const std::string &out) {
    const int64_t start = NowNanos();
    FILE *from = std::fopen(in.c_str(), "r");
    if (from == nullptr) return -1;
    FILE *to = std::fopen(out.c_str(), "w");
    if (to == nullptr) {
        std::fclose(from);
        return -1;
    }
    bool ok = true;
    // A line longer than the buffer arrives in several pieces, and fputs writes each one, so the
    // output stays byte for byte the same.
    while (ok && std::fgets(g_bareBuffer, sizeof g_bareBuffer, from) != nullptr)
        ok = std::fputs(g_bareBuffer, to) >= 0;
    // fgets returns null on both end of file and error, so ferror tells them apart.
    ok = !std::ferror(from) && ok;
    ok = std::fclose(from) == 0 && ok;
    ok = std::fclose(to) == 0 && ok;
    const int64_t end = NowNanos();
    return ok ? end - start : -1;
}
