// palmsim: the simulated handheld as a program, for scripts. It connects to
// a desktop, runs one HotSync and exits 0 when the desktop ended it with
// EndOfSync, 1 when the session stopped otherwise, 2 for bad arguments.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dlp.h"
#include "palmsim.h"

namespace {

// A function by name ("OpenDB") or number ("0x17").
bool ParseFunction(const std::string &text, uint8_t *function) {
    // Names win over numbers: each ID from 1 to 0x7F that FunctionName knows is compared with the
    // text exactly, so case matters and anything unmatched falls through to the numeric parse.
    for (int id = 1; id < 0x80; ++id) {
        const char *name = dlp::FunctionName(static_cast<uint8_t>(id));
        if (name != nullptr && text == name) {
            *function = static_cast<uint8_t>(id);
            return true;
        }
    }
    char *end = nullptr;
    // Base 0 lets strtoul take decimal, 0x-prefixed hex or 0-prefixed octal, so "23" and "0x17"
    // give the same ID; end marks where the digits stopped.
    const unsigned long value = std::strtoul(text.c_str(), &end, 0);
    // Rejects empty text, trailing non-digits such as "0x17z", zero and anything above 0x7F; a
    // negative such as "-1" wraps to a huge unsigned value and fails the range test.
    if (text.empty() || *end != '\0' || value == 0 || value > 0x7F) return false;
    *function = static_cast<uint8_t>(value);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{
        "palmsim: a simulated Palm OS handheld that runs one network HotSync with a desktop"};
    std::string host = "127.0.0.1";
    uint16_t port = 14238;
    palmsim::Options options;
    std::string user, misbehaviour = "none", function;
    bool noUser = false;
    app.add_option("--host", host, "the desktop to connect to")->capture_default_str();
    app.add_option("--port", port, "its NetSync port")->capture_default_str();
    // The folder is required and must be an existing directory, so a missing folder is a parse
    // error before any connection is tried.
    app.add_option("--folder", options.folder,
                   "the handheld: its .pdb files, user.json, synclog.txt")
        ->required()
        ->check(CLI::ExistingDirectory);
    auto *userOption =
        app.add_option("--user", user, "the device's user name (default: user.json's)");
    // excludes makes CLI11 reject --user together with --no-user, so the user rules below never
    // both apply.
    app.add_flag("--no-user", noUser, "a device without a user name")->excludes(userOption);
    app.add_option("--misbehave", misbehaviour,
                   "none, disconnect, oversize, argument-past-end, wrong-function, wrong-xid, "
                   "silence or cancel")
        ->capture_default_str();
    app.add_option("--on", function,
                   "misbehave on this function only (name or number; default: any)");
    app.add_option("--at", options.atRequest, "misbehave on the Nth such request")
        ->capture_default_str();
    app.add_option("--disconnect-after", options.disconnectAfter,
                   "hang up after sending N datagrams (the ritual's three included)");
    app.add_option("--clock", options.clock,
                   "Palm seconds for every date it stamps (default: now)");
    app.add_option("--timeout-ms", options.timeoutMs, "how long to wait for the desktop")
        ->capture_default_str();
    // On a parse error or --help, CLI11_PARSE returns from main with CLI11's own exit code, before
    // any check below.
    CLI11_PARSE(app, argc, argv);

    // The misbehaviour and function are checked only after parsing, as plain strings, and an
    // unknown one exits 2 like any other bad argument.
    if (!palmsim::MisbehaviourFromName(misbehaviour, &options.misbehaviour)) {
        std::fprintf(stderr, "palmsim: no misbehaviour %s\n", misbehaviour.c_str());
        return 2;
    }
    if (!function.empty() && !ParseFunction(function, &options.onFunction)) {
        std::fprintf(stderr, "palmsim: no DLP function %s\n", function.c_str());
        return 2;
    }
    // --no-user sets an empty name (a device without one), --user sets the given name, and neither
    // leaves options.user unset so user.json's name is used.
    if (noUser) options.user = std::string();
    else if (app.count("--user") > 0) options.user = user;

    int fd = -1;
    std::string problem;
    // A failed connect exits 1, like a session that stopped, not 2: the arguments themselves were
    // fine.
    if (palmsim::Connect(host, port, &fd, &problem) != 0) {
        std::fprintf(stderr, "palmsim: cannot connect to %s\n", problem.c_str());
        return 1;
    }
    palmsim::Outcome outcome;
    // Run's return value is not used; outcome.status carries the answer along with the request
    // count and the message.
    palmsim::Run(fd, options, &outcome);
    // Run leaves fd open, so main closes it whichever way the session went.
    close(fd);
    if (outcome.status != 0) {
        std::fprintf(stderr, "palmsim: the HotSync stopped after %d requests: %s\n",
                     outcome.requests, outcome.message.c_str());
        return 1;
    }
    std::printf("palmsim: HotSync ended after %d requests, termination code %u\n", outcome.requests,
                outcome.endCode);
    return 0;
}
