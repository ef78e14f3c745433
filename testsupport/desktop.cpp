#include "desktop.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "standin.h"
#include "test_files.h"
#include "workshop/log_line.h"

standin::ConduitEntry LenfolRegistration(const std::string &library) {
    standin::ConduitEntry conduit;
    conduit.creator = "LnFo";
    conduit.conduitType = 1;
    conduit.creatorName = library;
    conduit.pcDirectory = "Lenfol";
    conduit.pcFileName = "Camera.txt";
    conduit.title = "Lensfolio";
    conduit.remoteFile = "LenfolDB";
    return conduit;
}

standin::UserEntry AddUserDir(const std::string &root, const std::string &name, uint32_t id,
                              const std::string &directory) {
    const standin::UserEntry user{name, id, directory};
    std::string error;
    // The folder is made before the user is registered; only AddUser's answer of 0 is checked.
    workshop::MakeDirectories(root + "/" + directory, &error);
    EXPECT_EQ(standin::AddUser(root, user), 0) << name;
    return user;
}

std::ostream &operator<<(std::ostream &out, const LogLine &line) {
    return out << "{" << line.activity << ", \"" << line.text << "\"}";
}

std::vector<LogLine> LogLines() {
    std::vector<LogLine> lines;
    for (size_t i = 0; i < StandinLogCount(); ++i)
        lines.push_back({StandinLogActivity(i), StandinLogText(i)});
    return lines;
}

std::vector<LogLine> LogFileLines(const std::string &path) {
    std::vector<LogLine> lines;
    for (const std::string &line : Lines(ReadAll(path))) {
        std::string activity;
        std::string text;
        // Lines DecodeLogLine rejects are dropped; std::atoi turns a non-numeric activity into 0.
        if (workshop::DecodeLogLine(line, &activity, &text))
            lines.push_back({std::atoi(activity.c_str()), text});
    }
    return lines;
}

int32_t AnsweredStatus(int32_t status) {
    return StandinHostile() ? StandinLastFailure() : status;
}
