// Child processes of the tests: POSIX ones for the native suites, Windows
// ones for the suites under Wine.
#ifndef LENSFOLIO_TESTSUPPORT_PROCESS_H
#define LENSFOLIO_TESTSUPPORT_PROCESS_H

#include <string>
#include <utility>
#include <vector>

struct ProcessResult {
    int exitCode = -1;  // -1: not started; natively 128 + the signal of a killed child
    std::string out;
    std::string err;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

#ifdef _WIN32
// Runs `program` with `args` (each quoted; none may hold a '"') in `cwd`
// (unchanged when empty) and waits for it; -1: it could not be started.
// Standard output and error go through files `scratchPrefix`.out/.err.
ProcessResult RunChild(const std::string &program, const std::vector<std::string> &args,
                       const std::string &scratchPrefix, const std::string &cwd = std::string());

// `path` held open with share mode 0 by another process, as a program that
// locks a file holds it, from construction until destruction; `helper` is
// test_helper.exe (crossbuild/tests).
class HeldFile {
public:
    HeldFile(const std::string &helper, const std::string &path);
    ~HeldFile();
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;

    bool Held() const { return held_; }

private:
    void *process_ = nullptr;
    void *input_ = nullptr;  // the helper's standard input, which this end closes
    bool held_ = false;
};
#else
// Runs `argv` with the test's environment minus every HOTSYNC_ variable but
// HOTSYNC_HOSTILE, plus `env` (a later setting of a name wins), in `cwd`
// (unchanged when empty), with standard input from /dev/null and both
// outputs captured.
ProcessResult RunProcess(const std::vector<std::string> &argv, const Environment &env,
                         const std::string &cwd = std::string());

// A child started as RunProcess starts one, that runs beside the test: a
// server whose lines of standard output the test reads while it talks to
// it. A child still running when the object goes is killed.
class BackgroundProcess {
public:
    BackgroundProcess(const std::vector<std::string> &argv, const Environment &env);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess &) = delete;
    BackgroundProcess &operator=(const BackgroundProcess &) = delete;

    // Line `index` (0: the first) of standard output, without its newline;
    // empty when the child ends or `timeoutMs` passes first.
    std::string Line(size_t index, int timeoutMs);
    // Waits for the child's end, killing it after `timeoutMs`; what it wrote,
    // the first line included.
    ProcessResult Finish(int timeoutMs);

private:
    int pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    ProcessResult result_;
};
#endif

#endif  // LENSFOLIO_TESTSUPPORT_PROCESS_H
