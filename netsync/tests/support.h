// What the netsync suites share: a connected socket pair, datagram bytes,
// the recorded sessions, and the simulator on a thread of its own.
#ifndef LENSFOLIO_NETSYNC_TESTS_SUPPORT_H
#define LENSFOLIO_NETSYNC_TESTS_SUPPORT_H

#include <stdint.h>

#include <string>
#include <thread>
#include <vector>

#include "palmsim.h"

using Bytes = std::vector<uint8_t>;

// A thread joined when it goes, so a failed assertion cannot leave it running.
struct JoinedThread : std::thread {
    using std::thread::thread;
    JoinedThread() = default;
    JoinedThread(JoinedThread &&) = default;
    JoinedThread &operator=(JoinedThread &&) = default;
    ~JoinedThread() {
        if (joinable()) join();
    }
};

// Two connected stream sockets, the desktop's end and the device's.
struct SocketPair {
    SocketPair();
    ~SocketPair();
    void CloseDesktop();
    void CloseDevice();
    int desktop = -1, device = -1;
};

Bytes FromHex(const std::string &hex);
// A data datagram, header and payload.
Bytes DatagramBytes(uint8_t xid, const Bytes &payload, uint8_t type = 0x01);
void WriteBytes(int fd, const Bytes &bytes);

// One recorded session: its datagrams in order, each from the device or not.
struct RecordedDatagram {
    bool fromDevice = false;
    Bytes bytes; /* header included */
};
struct Recording {
    std::string name;
    std::vector<RecordedDatagram> datagrams;
};
extern const char *const kRecordingNames[6];
// False (with a skip message) when the recordings are not beside the sources.
bool LoadRecording(const std::string &name, Recording *recording, std::string *problem);

// The simulator running one HotSync over pair->device on a thread; the
// destructor closes the desktop's end first, so a waiting simulator ends.
class SimulatorThread {
public:
    SimulatorThread(SocketPair *pair, palmsim::Options options);
    ~SimulatorThread();
    // Waits for the simulator's session to end.
    const palmsim::Outcome &Join();

private:
    SocketPair *pair_;
    palmsim::Options options_;
    palmsim::Outcome outcome_;
    std::thread thread_;
};

#endif  // LENSFOLIO_NETSYNC_TESTS_SUPPORT_H
