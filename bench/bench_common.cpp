/*
 * Shared helpers for the benchmark programs. They register the list options on a CLI11 app and
 * turn its parse outcome into an exit code. They format numbers and repeat samples as text for
 * markdown tables and read a monotonic clock. They also wrap the workshop's file calls so that a
 * failure is printed before false is returned. Spread and RatioSpread both go through Median,
 * which sorts its own copy, so the callers' samples keep their order and pairing.
 */
#include "bench_common.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

#include "workshop/files.h"

void AddListOptions(CLI::App *app, ListOptions *o) {
    // Maps the names ShapeName gives back to the enum, so --shapes takes exactly those names and
    // CheckedTransformer rejects anything else; the empty description keeps the map out of the
    // help text.
    const std::map<std::string, Shape> shapes{{ShapeName(Shape::Typical), Shape::Typical},
                                              {ShapeName(Shape::Full), Shape::Full}};
    app->add_option("--sizes", o->sizes, "records in each list")
        ->delimiter(',')
        ->type_name("N,N,...")
        ->check(CLI::Range(1, 65535));
    app->add_option("--shapes", o->shapes, "typical lines, or every column at its full width")
        ->delimiter(',')
        ->type_name("typical,full")
        ->transform(CLI::CheckedTransformer(shapes).description(""));
    app->add_option("--work", o->work, "the folder for the generated lists and runs")
        ->type_name("DIR");
    app->add_option("--conduit", o->conduitPath, "the conduit to load")->type_name("Lenfol.dll");
}

int ParseCommandLine(CLI::App *app, int argc, char **argv) {
    try {
        app->parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // CLI11 raises --help as a ParseError whose exit gives 0, so that case returns 0; exit
        // prints any other parse failure, and this turns it into 2.
        return app->exit(e) == 0 ? 0 : 2;
    }
    // -1 lies outside the exit codes above, so a caller can tell "carry on" from "exit now".
    return -1;
}

std::string Grouped(uint64_t value) {
    std::string digits = std::to_string(value), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before every digit that has a multiple of three digits after it: in 65535
        // (five digits) that is index 2, giving 65,535.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

double Median(Samples s) {
    std::sort(s.begin(), s.end());
    const size_t n = s.size();
    // An even count averages the two middle values: {1,3,4,9} gives (3+4)/2 = 3.5.
    return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}

std::string Spread(const Samples &s) {
    if (s.empty()) return "–";
    const double med = Median(s);
    const double lo = *std::min_element(s.begin(), s.end());
    const double hi = *std::max_element(s.begin(), s.end());
    // The decimals shrink as the median grows: 7.5 prints with two, 42 with one, 250 with none,
    // and min and max take the median's precision so a cell reads evenly.
    const int d = med < 10 ? 2 : med < 100 ? 1 : 0;
    return Fixed(med, d) + " (" + Fixed(lo, d) + "–" + Fixed(hi, d) + ")";
}

std::string RatioSpread(const Samples &num, const Samples &den) {
    Samples ratios;
    // Only indices present in both vectors are paired, so the shorter vector sets how many ratios
    // there are.
    for (size_t i = 0; i < num.size() && i < den.size(); ++i) ratios.push_back(num[i] / den[i]);
    if (ratios.empty()) return "–";
    const double med = Median(ratios);
    const int d = med < 10 ? 2 : 1;
    return Fixed(*std::min_element(ratios.begin(), ratios.end()), d) + " / " + Fixed(med, d) +
           " / " + Fixed(*std::max_element(ratios.begin(), ratios.end()), d);
}

void PrintTable(const std::string &title, const std::vector<std::string> &headings,
                const std::vector<std::vector<std::string>> &rows, size_t leftColumns) {
    std::string heading = "|", rule = "|";
    for (size_t i = 0; i < headings.size(); ++i) {
        heading += " " + headings[i] + " |";
        // In markdown, ---| aligns a column left and --:| aligns it right.
        rule += i < leftColumns ? "---|" : "--:|";
    }
    std::printf("\n### %s\n\n%s\n%s\n", title.c_str(), heading.c_str(), rule.c_str());
    for (const std::vector<std::string> &cells : rows) {
        std::string row = "|";
        for (const std::string &cell : cells) row += " " + cell + " |";
        std::printf("%s\n", row.c_str());
    }
}

int64_t NowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string MakeWorkDir(const std::string &prefix) {
    const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string path;
    std::string error;
    return workshop::MakeScratchDirectory(base, prefix, &path, &error) == 0 ? path : "";
}

bool Reported(int status, const std::string &error) {
    if (status != 0) std::fprintf(stderr, "bench: %s\n", error.c_str());
    return status == 0;
}

bool MakeDirs(const std::string &path) {
    std::string error;
    return Reported(workshop::MakeDirectories(path, &error), error);
}

bool Copied(const std::string &from, const std::string &to) {
    std::string error;
    return Reported(workshop::CopyFile(from, to, &error), error);
}
