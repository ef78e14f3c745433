/*
 * Starts test programs with their standard output and error on pipes and collects both. RunProcess
 * runs a program to the end, while BackgroundProcess leaves it running so the test can read its
 * output line by line. Spawn forks and executes the program, Drain reads both pipes, and ExitCode
 * reaps the child. BackgroundProcess keeps the descriptors, the pid and the gathered output in its
 * members, so Line and Finish carry on from what earlier calls read. Finish must come last,
 * because it closes the pipes and reaps the child; the destructor calls it if the test did not.
 */
#include "call_trace.h"
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

extern char **environ;

namespace {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Builds the child's environment from this process's own, leaving out every HOTSYNC_ variable
// except HOTSYNC_HOSTILE, then applies `env`. So any other HOTSYNC_ setting reaches the child only
// when `env` names it.
std::vector<std::string> ChildEnvironment(const Environment &env) {
    std::vector<std::string> entries;
    // Hostile mode, when the test runs in it, holds for its programs too.
    for (char **e = environ; *e; ++e) {
        if (std::strncmp(*e, "HOTSYNC_", 8) != 0 || std::strncmp(*e, "HOTSYNC_HOSTILE=", 16) == 0)
            entries.push_back(*e);
    }
    // A later setting of a name replaces an earlier one.
    for (const auto &pair : env) {
        const std::string prefix = pair.first + "=";
        // Every earlier entry for the name goes first, keeping one entry per name. The match
        // includes '=', so FOOBAR is left alone when FOO is set.
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const std::string &e) { return e.rfind(prefix, 0) == 0; }),
                      entries.end());
        entries.push_back(prefix + pair.second);
    }
    return entries;
}

// The pointers point into `texts`, which must outlive them and must not be resized. The final null
// ends the list, as execve requires.
std::vector<char *> Pointers(std::vector<std::string> &texts) {
    std::vector<char *> pointers;
    for (std::string &text : texts) pointers.push_back(&text[0]);
    pointers.push_back(nullptr);
    return pointers;
}

// Reads both pipes until each is at its end, or until `deadline` (ms since
// the epoch of steady_clock; 0: none) passes; false then.
bool Drain(int *outFd, int *errFd, ProcessResult *result, int64_t deadline = 0) {
    int *fds[2] = {outFd, errFd};
    std::string *sinks[2] = {&result->out, &result->err};
    for (;;) {
        pollfd polled[2];
        int open = 0;
        for (int i = 0; i < 2; ++i) {
            // A closed pipe stays in the array as -1: poll ignores negative descriptors and
            // reports no events for them.
            polled[i] = {*fds[i], POLLIN, 0};
            open += *fds[i] >= 0 ? 1 : 0;
        }
        if (open == 0) return true;
        // Milliseconds left, clamped at 0 once the deadline has passed, so poll then only checks;
        // -1 makes it block.
        int wait = deadline == 0 ? -1 : static_cast<int>(std::max<int64_t>(0, deadline - NowMs()));
        int ready = poll(polled, 2, wait);
        if (ready == 0) return false;
        if (ready < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (int i = 0; i < 2; ++i) {
            if (*fds[i] < 0 || polled[i].revents == 0) continue;
            char buffer[4096];
            ssize_t n = read(*fds[i], buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                close(*fds[i]);
                *fds[i] = -1;
            }
        }
    }
}

// The child, its standard output and error on pipes; -1 when it cannot start.
pid_t Spawn(const std::vector<std::string> &argv, const Environment &env, const std::string &cwd,
            int *outFd, int *errFd) {
    int outPipe[2];
    int errPipe[2];
    // O_CLOEXEC keeps the pipe ends out of the executed program; the dup2 calls below give the
    // child copies on 0, 1 and 2 without that flag.
    if (pipe2(outPipe, O_CLOEXEC) != 0) return -1;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return -1;
    }
    // The argument and environment arrays are built before fork, so the child itself only calls
    // open, dup2, chdir, execve and _exit.
    std::vector<std::string> args = argv;
    std::vector<std::string> envs = ChildEnvironment(env);
    std::vector<char *> argp = Pointers(args);
    std::vector<char *> envp = Pointers(envs);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // Exit codes 126 and 127 tell a failed chdir from a failed execve. execve takes argv[0] as
        // a path and does not search PATH.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        execve(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    // The parent closes its write ends, so each read end reaches end of file once the child and
    // everything that inherited the pipes are gone.
    close(outPipe[1]);
    close(errPipe[1]);
    *outFd = outPipe[0];
    *errFd = errPipe[0];
    if (pid < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
    }
    return pid;
}

// Line `index` of `text` once its newline is there.
bool CompleteLine(const std::string &text, size_t index, std::string *line) {
    // Skips `index` newlines, then needs one more: for "a\nb\nc", index 1 gives "b", but index 2
    // gives false because "c" has no newline yet.
    size_t start = 0;
    for (size_t i = 0; i < index; ++i) {
        start = text.find('\n', start);
        if (start == std::string::npos) return false;
        ++start;
    }
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) return false;
    *line = text.substr(start, end - start);
    return true;
}

int ExitCode(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A child killed by a signal reports 128 plus the signal's number, as shells do: SIGKILL (9)
    // gives 137. A failed waitpid gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string> &argv, const Environment &env,
                         const std::string &cwd) {
    ProcessResult result;
    int out = -1;
    int err = -1;
    pid_t pid = Spawn(argv, env, cwd, &out, &err);
    // A program that cannot start leaves the result as constructed.
    if (pid < 0) return result;
    Drain(&out, &err, &result);
    result.exitCode = ExitCode(pid);
    return result;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string> &argv, const Environment &env) {
    pid_ = Spawn(argv, env, std::string(), &out_, &err_);
}

BackgroundProcess::~BackgroundProcess() {
    // Finish(0) gives the child no time: unless its pipes have already ended, it is killed.
    if (pid_ > 0) Finish(0);
}

std::string BackgroundProcess::Line(size_t index, int timeoutMs) {
    const int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        std::string line;
        // Output read here stays in result_.out, so later calls and Finish continue after it.
        // Standard error is not read here.
        if (CompleteLine(result_.out, index, &line)) return line;
        if (out_ < 0) return std::string();
        pollfd polled = {out_, POLLIN, 0};
        // The deadline is fixed on entry, so the timeout covers the whole wait, not each read.
        int ready = poll(&polled, 1, static_cast<int>(std::max<int64_t>(0, deadline - NowMs())));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::string();
        char buffer[4096];
        ssize_t n = read(out_, buffer, sizeof buffer);
        if (n > 0) {
            result_.out.append(buffer, static_cast<size_t>(n));
        } else {
            close(out_);
            out_ = -1;
        }
    }
}

ProcessResult BackgroundProcess::Finish(int timeoutMs) {
    if (pid_ < 0) return result_;
    // When both pipes do not end within `timeoutMs`, the child is killed and its remaining output
    // is drained without a deadline.
    if (!Drain(&out_, &err_, &result_, NowMs() + timeoutMs)) {
        kill(pid_, SIGKILL);
        Drain(&out_, &err_, &result_);
    }
    result_.exitCode = ExitCode(pid_);
    // With pid_ reset, any later call returns this same result without waiting again.
    pid_ = -1;
    return result_;
}

ScopedTrace::ScopedTrace(std::filesystem::path path) : path_(std::move(path)) {
    // Removes any trace file left from before, then sets HOTSYNC_TRACE in this process; the
    // destructor unsets it. Children started through Spawn do not get it from here, because
    // ChildEnvironment drops HOTSYNC_ names other than HOTSYNC_HOSTILE.
    std::filesystem::remove(path_);
    setenv("HOTSYNC_TRACE", path_.string().c_str(), 1);
}

ScopedTrace::~ScopedTrace() { unsetenv("HOTSYNC_TRACE"); }
