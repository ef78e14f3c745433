#include "bench_common.h"

#include <unistd.h>

#include <map>

#include "workshop/files.h"

void AddListOptions(CLI::App *app, ListOptions *o) {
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
        return app->exit(e) == 0 ? 0 : 2;
    }
    return -1;
}

std::string Grouped(uint64_t value) {
    std::string digits = std::to_string(value), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string MakeWorkDir(const std::string &prefix) {
    const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string path;
    std::string error;
    return workshop::MakeScratchDirectory(base, prefix, &path, &error) == 0 ? path : "";
}
