/*
 * Helpers shared by the netsync tests: a connected pair of stream sockets, hex decoding, data
 * datagram framing, complete writes, loading the recorded sessions from JSON, and a simulator run
 * on its own thread. SimulatorThread depends on SocketPair: it runs on pair->device and closes
 * pair->desktop before joining.
 */
#include "support.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

// If socketpair fails, both ends stay -1, so the Close calls and the destructor do nothing.
SocketPair::SocketPair() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        ADD_FAILURE() << "socketpair failed";
        return;
    }
    desktop = fds[0];
    device = fds[1];
}

SocketPair::~SocketPair() {
    CloseDesktop();
    CloseDevice();
}

void SocketPair::CloseDesktop() {
    if (desktop >= 0) close(desktop);
    desktop = -1;
}

void SocketPair::CloseDevice() {
    if (device >= 0) close(device);
    device = -1;
}

// Each pair of hex digits becomes one byte, and an odd trailing digit is dropped: "0a1" gives
// {0x0a}.
Bytes FromHex(const std::string &hex) {
    Bytes bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The header is type, xid, then the payload length in four bytes, highest first: xid 7 with a
// 3-byte payload gives 01 07 00 00 00 03, then the payload.
Bytes DatagramBytes(uint8_t xid, const Bytes &payload, uint8_t type) {
    Bytes bytes = {type, xid};
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<uint8_t>(payload.size() >> shift));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

void WriteBytes(int fd, const Bytes &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part of the buffer, so the loop resumes at done. MSG_NOSIGNAL turns a
        // closed peer into a reported failure instead of SIGPIPE.
        ssize_t sent = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0) {
            ADD_FAILURE() << "cannot write to the socket";
            return;
        }
        done += static_cast<size_t>(sent);
    }
}

const char *const kRecordingNames[6] = {"no-op-test",     "device-info-test",
                                        "list-db-test",   "create-delete-db-test",
                                        "read-memo-test", "sync-db-test"};

bool LoadRecording(const std::string &name, Recording *recording, std::string *problem) {
    const std::string path = std::string(NETSYNC_RECORDINGS) + "/" + name + ".net.json";
    std::ifstream in(path);
    if (!in) {
        *problem = "no recording " + path + " (../shared/netsync beside the sources)";
        return false;
    }
    // With exceptions off, malformed JSON yields a discarded value, which is not an array.
    const nlohmann::json items = nlohmann::json::parse(in, nullptr, false);
    if (!items.is_array()) {
        *problem = path + " does not parse";
        return false;
    }
    recording->name = name;
    for (const nlohmann::json &item : items)
        recording->datagrams.push_back({item["type"] == "read", FromHex(item["data"])});
    return true;
}

SimulatorThread::SimulatorThread(SocketPair *pair, palmsim::Options options)
    : pair_(pair), options_(std::move(options)) {
    // The thread starts in the body, after options_ and outcome_ are built.
    thread_ = std::thread([this] { palmsim::Run(pair_->device, options_, &outcome_); });
}

SimulatorThread::~SimulatorThread() {
    // The desktop end closes first, so a simulator blocked reading it sees the connection end and
    // the join returns.
    pair_->CloseDesktop();
    Join();
}

const palmsim::Outcome &SimulatorThread::Join() {
    // A second Join finds the thread no longer joinable and returns the same outcome.
    if (thread_.joinable()) thread_.join();
    return outcome_;
}
