// hotsync: the command line of the stand-in HotSync Manager.
#include <CLI/CLI.hpp>
#include <clocale>

#include "host.h"
#include "lensfolio_version.h"

namespace {

// Help text shown above the options by --help.
const char kDescription[] =
    "hotsync: a stand-in HotSync Manager. It keeps a simulated HotSync directory\n"
    "(--root DIR, else $HOTSYNC_ROOT, else $HOME/.hotsync) with its users, conduit\n"
    "registrations and one directory per user, and runs HotSyncs of a user's handheld:\n"
    "a folder of .pdb files, ROOT/<user directory>/handheld unless --handheld DIR.\n"
    "Message boxes and conduit dialogs take their answers from $HOTSYNC_ANSWERS,\n"
    "else from the terminal.";

// Targets of every option and flag: CLI11 writes into these fields while parsing, so the struct
// must outlive app.parse. Dispatch then tests the subcommand pointers to see which verb ran.
// serveSync is apart from sync so that serve's --type never lands in sync's options. user,
// creator, database, file, full and last are shared by configure, show, log and check, which is
// sound because require_subcommand(1) lets only one verb run.
struct Verbs {
    host::GlobalOptions global;
    std::vector<std::string> initUsers;
    host::SyncOptions sync;
    host::RestoreOptions restore;
    host::ServeOptions serve;
    host::SyncOptions serveSync;
    std::string user;
    std::string creator;
    std::string database;
    std::string file;
    bool full = false;
    bool last = false;
    CLI::App *init = nullptr;
    CLI::App *users = nullptr;
    CLI::App *conduits = nullptr;
    CLI::App *syncVerb = nullptr;
    CLI::App *configure = nullptr;
    CLI::App *show = nullptr;
    CLI::App *log = nullptr;
    CLI::App *check = nullptr;
    CLI::App *restoreVerb = nullptr;
    CLI::App *serveVerb = nullptr;
};

// The option only fills *type. Whether --type was given is read later from count("--type") in
// Dispatch, since the default 0 cannot tell "not given" from a value.
void AddTypeOption(CLI::App *verb, int32_t *type) {
    verb->add_option("--type", *type,
                     "sync type for this run only: 2 handheld overwrites desktop, "
                     "3 desktop overwrites handheld, 6 do nothing")
        ->type_name("N");
}

// Port 0 asks for any free port, and CLI::Range keeps it within 0 to 65535. The timeout is bounded
// to 1 to 3600 seconds, so an out-of-range value is a parse error with exit 2.
void DefineServe(CLI::App &app, Verbs *v) {
    v->serveVerb = app.add_subcommand(
        "serve", "run network HotSyncs: a Palm OS device connects over TCP (NetSync), and each "
                 "connection is one HotSync of the HotSync user its user name names");
    v->serveVerb->footer(
        "Listens on the loopback address unless --bind: give --bind 0.0.0.0 (or this PC's "
        "address) for a device on the network. One HotSync at a time, one line each.\n");
    v->serveVerb->add_option("--port", v->serve.port, "TCP port; 0: any free one, printed")
        ->type_name("N")
        ->check(CLI::Range(0, 65535));
    v->serveVerb->add_option("--bind", v->serve.bind, "the address to listen on (default 127.0.0.1)")
        ->type_name("ADDRESS");
    v->serveVerb->add_flag("--once", v->serve.once,
                           "end after one HotSync, with its exit code (0 success, 1 failure)");
    v->serveVerb->add_option("--timeout", v->serve.timeoutSeconds,
                             "seconds to wait for the device before a HotSync fails (default 30)")
        ->type_name("SECONDS")
        ->check(CLI::Range(1, 3600));
    AddTypeOption(v->serveVerb, &v->serveSync.type);
}

// Left empty, ResolveUser takes the only user and fails when there is not exactly one.
void AddUserOption(CLI::App *verb, std::string *user) {
    verb->add_option("--user", *user, "HotSync user name (default: the only user)")
        ->type_name("NAME");
}

// --root and --handheld sit on the top-level app. Only because main calls fallthrough() are they
// also accepted after the verb. init's --user fills a vector, so it may be repeated, and at least
// one is required.
void DefineVerbs(CLI::App &app, Verbs *v) {
    app.add_option("--root", v->global.root, "the simulated HotSync directory")->type_name("DIR");
    app.add_option("--handheld", v->global.handheld, "the handheld: a folder of .pdb files")
        ->type_name("DIR");

    v->init = app.add_subcommand("init", "create the HotSync directory and its users; "
                                         "what exists stays unchanged");
    v->init->add_option("--user", v->initUsers, "a user to add (repeat for more)")
        ->type_name("NAME")
        ->required();

    v->users = app.add_subcommand("users", "list the HotSync users");
    v->conduits = app.add_subcommand("conduits", "list the registered conduits");

    v->syncVerb = app.add_subcommand("sync", "one HotSync of a user's handheld");
    AddUserOption(v->syncVerb, &v->sync.user);
    AddTypeOption(v->syncVerb, &v->sync.type);
    v->syncVerb->add_flag("--dry-run", v->sync.dryRun,
                          "run on copies and print what would change; change nothing");

    v->configure = app.add_subcommand("configure", "open a conduit's settings and store the choice");
    AddUserOption(v->configure, &v->user);
    v->configure->add_option("--creator", v->creator, "only this conduit (default: all)")
        ->type_name("CRID");

    v->show = app.add_subcommand("show", "a handheld database as a table");
    AddUserOption(v->show, &v->user);
    v->show->add_option("DBNAME", v->database,
                        "database name on the handheld (LenfolDB), or the path of a .pdb file")
        ->required();
    v->show->add_flag("--full", v->full, "every field whole, one block per record");

    v->log = app.add_subcommand("log", "the user's HotSync log with activity codes");
    AddUserOption(v->log, &v->user);
    v->log->add_flag("--last", v->last, "only the last HotSync");

    v->check = app.add_subcommand("check", "read a Cameras.txt as the conduit will and report "
                                           "what it would change (exit 0: nothing, 1: something)");
    v->check->add_option("FILE", v->file, "the Cameras.txt to check")->required();

    v->restoreVerb = app.add_subcommand(
        "restore", "undo the newest HotSync that changed files: put back each file it changed "
                   "(the desktop's and the handheld's) as it was, then drop that backup; "
                   "run again to go one HotSync further back");
    v->restoreVerb->footer(
        "Before a HotSync changes a file it keeps it in ROOT/<user directory>/backup/, one folder "
        "per HotSync; the newest 5 stay. Give the same --handheld DIR as the HotSync had.\n");
    AddUserOption(v->restoreVerb, &v->restore.user);
    auto *list = v->restoreVerb->add_flag(
        "--list", v->restore.list,
        "show, newest first, each HotSync that can be undone: time, direction, files and sizes");
    // Giving --dry-run together with --list is a parse error, so it exits 2 before any verb runs.
    v->restoreVerb
        ->add_flag("--dry-run", v->restore.dryRun,
                   "print what the restore would change; change nothing")
        ->excludes(list);
    DefineServe(app, v);
}

// The final RunCheck needs no test: require_subcommand(1) guarantees one verb ran, and check is
// the only one left. It also gets no global options, as it reads a single file.
int Dispatch(Verbs &v) {
    v.sync.hasType = v.syncVerb->count("--type") > 0;
    v.serveSync.hasType = v.serveVerb->count("--type") > 0;
    if (*v.init) return host::RunInit(v.global, v.initUsers);
    if (*v.users) return host::RunUsers(v.global);
    if (*v.conduits) return host::RunConduits(v.global);
    if (*v.syncVerb) return host::RunSync(v.global, v.sync);
    if (*v.configure) return host::RunConfigure(v.global, v.user, v.creator);
    if (*v.show) return host::RunShow(v.global, v.user, v.database, v.full);
    if (*v.log) return host::RunLog(v.global, v.user, v.last);
    if (*v.restoreVerb) return host::RunRestore(v.global, v.restore);
    if (*v.serveVerb) return host::RunServe(v.global, v.serve, v.serveSync);
    return host::RunCheck(v.file);
}

}  // namespace

int main(int argc, char **argv) {
    // Must come before ChooseTerminalCharset, because the POSIX TerminalIsUtf8 reads the codeset
    // of the locale set here.
    std::setlocale(LC_ALL, "");
    host::ChooseTerminalCharset();
    CLI::App app{kDescription, "hotsync"};
    // Options of the program (--root, --handheld) may also follow the verb.
    app.fallthrough();
    app.require_subcommand(1);
    app.set_version_flag("--version", LENSFOLIO_VERSION);
    Verbs verbs;
    DefineVerbs(app, &verbs);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // --help and --version also end parsing with an exception, for which app.exit returns 0,
        // so they exit 0. Every real parse error becomes kExitError, 2, the code for a verb that
        // could not run.
        int code = app.exit(e);
        return code == 0 ? host::kExitOk : host::kExitError;
    }
    return Dispatch(verbs);
}
