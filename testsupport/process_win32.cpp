/*
 * Runs a program on Windows with its standard output and error written to two scratch files, and
 * waits for it to end. RunChild reads the files back and deletes them once the child has exited.
 * HeldFile starts a helper with "hold" and a path, and learns from the helper's first four output
 * bytes whether the file is held. Its destructor closes the helper's input and waits for the
 * helper to end.
 */
#include <windows.h>

#include "process.h"
#include "test_files.h"

namespace {

HANDLE OpenInheritable(const std::string &path) {
    // The handle is inheritable so the child can take it as a standard handle; CREATE_ALWAYS
    // empties any file left from before.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ProcessResult RunChild(const std::string &program, const std::vector<std::string> &args,
                       const std::string &scratchPrefix, const std::string &cwd) {
    ProcessResult result;
    std::string commandLine = "\"" + program + "\"";
    // Each argument is wrapped in double quotes, so spaces stay inside one argument.
    for (const std::string &arg : args) commandLine += " \"" + arg + "\"";
    const std::string outPath = scratchPrefix + ".out";
    const std::string errPath = scratchPrefix + ".err";
    HANDLE out = OpenInheritable(outPath);
    HANDLE err = OpenInheritable(errPath);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    const bool started = out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
                         CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0,
                                        nullptr, cwd.empty() ? nullptr : cwd.c_str(), &startup,
                                        &process);
    // The parent's copies are closed right after CreateProcess, leaving the child's inherited
    // handles as the only writers.
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
    if (!started) return result;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    // If the exit code cannot be read, exitCode keeps its initial value.
    if (GetExitCodeProcess(process.hProcess, &code)) result.exitCode = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    result.out = ReadAll(outPath);
    result.err = ReadAll(errPath);
    DeleteFileA(outPath.c_str());
    DeleteFileA(errPath.c_str());
    return result;
}

HeldFile::HeldFile(const std::string &helper, const std::string &path) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
    if (!CreatePipe(&inRead, &inWrite, &inherit, 0)) return;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) {
        CloseHandle(inRead);
        CloseHandle(inWrite);
        return;
    }
    // The helper inherits only its own ends.
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    std::string commandLine = "\"" + helper + "\" hold \"" + path + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessA(helper.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
    // The helper has its own copies now. Closing the parent's write end of the output pipe lets
    // the ReadFile below end when the helper exits without writing.
    CloseHandle(inRead);
    CloseHandle(outWrite);
    // The input write end is kept even when the helper did not start; the destructor closes it.
    input_ = inWrite;
    if (started) {
        CloseHandle(process.hThread);
        process_ = process.hProcess;
        // "held" once the file is open; the end of the output if it could not be.
        char said[8] = "";
        DWORD got = 0;
        // held_ is true only when the first four bytes read are exactly "held"; a short read or
        // any other text leaves it false.
        held_ = ReadFile(outRead, said, 4, &got, nullptr) && got == 4 &&
                std::string(said, 4) == "held";
    }
    CloseHandle(outRead);
}

HeldFile::~HeldFile() {
    if (input_) CloseHandle(input_);
    if (process_) {
        // The input is closed first, so the helper sees the end of its input. The wait is capped
        // at 30 seconds, so a helper that does not exit does not stall the test indefinitely.
        WaitForSingleObject(process_, 30000);
        CloseHandle(process_);
    }
}
