// lenfol_bench_heap: what the conduit allocates during a HotSync, per record
// and at its peak, at each size of list. Prints a markdown table.
//
//   lenfol_bench_heap [--sizes 1000,10000,65535] [--shapes typical,full] [--work DIR]
//
// heap_counter.cpp replaces malloc; a block counts as the conduit's when it is
// allocated inside OpenConduit but outside every stand-in call (the stand-in
// holds the whole database in memory, which is not the conduit's).
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench_common.h"
#include "bench_run.h"
#include "heap_counter.h"
#include "standin_meter.h"
#include "workshop/files.h"

namespace {

// Allocations between two record calls of the stand-in (SyncWriteRec on
// import, SyncReadRecordByIndex on export): exactly one record's.
struct RecordMarks {
    // The first call only sets the baseline, so perRecord receives one count fewer than marks.
    uint64_t marks = 0;
    // Allocation total read at the previous record call.
    uint64_t atLastMark = 0;
    std::map<uint64_t, uint64_t> perRecord;  // allocations -> records
};

// Global because OnRecordCall is installed as a plain function with no context argument;
// MeasureHotSync resets it before every run.
RecordMarks g_marks;

void OnRecordCall() {
    const uint64_t now = HeapCountNow().allocations;
    // The difference from the previous mark is one record's allocations: marks at 10, 26 and 42
    // allocations add 16 to the histogram twice.
    if (g_marks.marks > 0) ++g_marks.perRecord[now - g_marks.atLastMark];
    g_marks.atLastMark = now;
    ++g_marks.marks;
}

struct HeapResult {
    HeapCounts counts;
    RecordMarks marks;
};

bool MeasureHotSync(const Conduit &conduit, const BenchCase &bench, const std::string &root,
                    int32_t syncType, HeapResult *result) {
    if (!PrepareHotSync(bench, root)) return false;
    HotSyncRun run;
    SetUpHotSync(conduit, root, syncType, &run);
    g_marks = RecordMarks{};
    StandinMeter &m = g_standinMeter;
    m.recordMark = OnRecordCall;
    // Counting starts before the meter is switched on and stops after it is switched off, so the
    // metered span lies wholly inside the count; the hook is then cleared so nothing outside this
    // function adds marks.
    HeapCountStart();
    m.measuring = true;
    const int32_t status = RunHotSync(&run);
    m.measuring = false;
    HeapCountStop();
    m.recordMark = nullptr;
    // Counts are copied before the success check, so a failed run still leaves its figures in
    // result.
    result->counts = HeapCountNow();
    result->marks = g_marks;
    std::string why;
    if (!HotSyncSucceeded(status, &why)) {
        std::fprintf(stderr, "bench: HotSync of %s failed: %s\n", bench.Name().c_str(), why.c_str());
        return false;
    }
    return true;
}

// "16 × 999" for each count of allocations that records showed.
std::string Histogram(const std::map<uint64_t, uint64_t> &perRecord) {
    std::string text;
    for (const auto &entry : perRecord) {
        if (!text.empty()) text += ", ";
        text += std::to_string(entry.first) + " × " + Grouped(entry.second);
    }
    return text.empty() ? "–" : text;
}

void PrintRow(const BenchCase &bench, const char *direction, const HeapResult &r) {
    uint64_t inRecords = 0;
    // The record share is allocations × records summed over the histogram; the remainder printed
    // as "rest" includes whatever came before the first mark and after the last.
    for (const auto &entry : r.marks.perRecord) inRecords += entry.first * entry.second;
    const uint64_t largest = bench.facts.largestRecord;
    // Peak minus largest record can be negative, so the unsigned difference is taken the right way
    // round and a minus sign is prefixed instead of letting the subtraction wrap.
    std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", ShapeName(bench.shape),
                Grouped(bench.records).c_str(), direction, Grouped(r.counts.allocations).c_str(),
                Histogram(r.marks.perRecord).c_str(),
                Grouped(r.counts.allocations - inRecords).c_str(),
                Grouped(r.counts.peakBytes).c_str(), Grouped(largest).c_str(),
                r.counts.peakBytes >= largest
                    ? Grouped(r.counts.peakBytes - largest).c_str()
                    : ("-" + Grouped(largest - r.counts.peakBytes)).c_str(),
                Grouped(r.counts.liveBytes).c_str());
}

int MeasureAll(const ListOptions &o, const Conduit &conduit) {
    std::printf("\n### Conduit heap during one HotSync (LineBuffer, 66,000 bytes, is static and "
                "not counted)\n\n");
    std::printf("| list | records | direction | conduit allocations | per record: allocations × "
                "records | rest of the HotSync | peak live bytes | largest record | peak − largest "
                "record | live after |\n");
    std::printf("|---|--:|---|--:|---|--:|--:|--:|--:|--:|\n");
    for (Shape shape : o.shapes) {
        for (uint32_t records : o.sizes) {
            BenchCase bench;
            // Each shape and size gets its own generated list, with import then export run in one
            // run folder; both folders are removed before the next case, so the work folder holds
            // one case at a time.
            if (!MakeBenchCase(o.work, shape, records, &bench)) return 1;
            const std::string root = o.work + "/run-" + bench.Name();
            HeapResult result;
            if (!MeasureHotSync(conduit, bench, root, kSyncTypeDesktopToHandheld, &result)) return 1;
            PrintRow(bench, "import", result);
            if (!MeasureHotSync(conduit, bench, root, kSyncTypeHandheldToDesktop, &result)) return 1;
            PrintRow(bench, "export", result);
            workshop::RemoveTree(root);
            workshop::RemoveTree(bench.dataDir);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    ListOptions o;
    // Set before parsing so that --conduit can replace it.
    o.conduitPath = LENFOL_DLL_PATH;
    CLI::App app{"lenfol_bench_heap: what the conduit allocates during a HotSync"};
    AddListOptions(&app, &o);
    Conduit conduit;
    const int started = StartBench(&app, argc, argv, &o, &conduit);
    // A non-negative result is the exit status, and the program stops there.
    if (started >= 0) return started;
    const bool ownWork = o.work.empty();
    // A folder made here is removed at the end; one given with --work is left in place.
    if (ownWork) o.work = MakeWorkDir("lenfol-bench-heap-");
    // MakeWorkDir returns empty when it could not create a folder.
    if (o.work.empty()) return 1;
    const int status = MeasureAll(o, conduit);
    if (ownWork) workshop::RemoveTree(o.work);
    return status;
}
