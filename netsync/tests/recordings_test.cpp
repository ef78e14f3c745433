// The six sessions recorded with real devices, every byte both ways. The
// reader and the codec take every device datagram and give back its bytes
// through the typed layouts; the desktop's client, asked for each recorded
// call with the recorded arguments, sends every desktop datagram byte for
// byte, transaction IDs and ritual included.
#include <gtest/gtest.h>

#include <string>

#include "dlp.h"
#include "dlp_client.h"
#include "netsync.h"
#include "support.h"

namespace {

Bytes Payload(const RecordedDatagram &d) {
    return Bytes(d.bytes.begin() + netsync::kHeaderSize, d.bytes.end());
}

constexpr size_t kRitualDatagrams = 5;

class RecordingTest : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override {
        std::string problem;
        if (!LoadRecording(GetParam(), &recording_, &problem)) GTEST_SKIP() << problem;
    }
    Recording recording_;
};

// Every device datagram, all sent as one stream as TCP may merge them, comes
// out of the reader whole; each response decodes, as its typed result where
// the function has one, and encodes back to the same bytes.
TEST_P(RecordingTest, DecodesEveryDeviceDatagram) {
    SocketPair pair;
    Bytes stream;
    for (const RecordedDatagram &d : recording_.datagrams)
        if (d.fromDevice) stream.insert(stream.end(), d.bytes.begin(), d.bytes.end());
    WriteBytes(pair.device, stream);
    netsync::Link link;
    link.fd = pair.desktop;
    uint8_t pending = 0;
    for (size_t i = 0; i < recording_.datagrams.size(); ++i) {
        const RecordedDatagram &d = recording_.datagrams[i];
        SCOPED_TRACE("datagram " + std::to_string(i));
        if (!d.fromDevice) {
            pending = d.bytes[netsync::kHeaderSize];
            continue;
        }
        netsync::Datagram in;
        ASSERT_EQ(
            0, i == 0 ? netsync::ReadFirstDatagram(&link, &in) : netsync::ReadDatagram(&link, &in))
            << link.problem;
        ASSERT_EQ(d.bytes, DatagramBytes(in.xid, in.payload));
        if (i < kRitualDatagrams) continue;
        dlp::Response response;
        std::string problem;
        ASSERT_EQ(0, dlp::DecodeResponse(in.payload.data(), in.payload.size(), &response, &problem))
            << problem;
        ASSERT_EQ(pending, response.function);
        SCOPED_TRACE(dlp::FunctionName(response.function));
        dlp::Response again = response;
        dlp::VisitTyped(response.function, [&](auto request) {
            typename decltype(request)::Result result;
            if (response.error != 0) return;
            ASSERT_EQ(0, dlp::UnpackResult(response, &result));
            again.args.clear();
            ASSERT_EQ(0, dlp::PackResult(result, &again));
        });
        Bytes encoded;
        ASSERT_EQ(0, dlp::EncodeResponse(again, &encoded));
        EXPECT_EQ(in.payload, encoded);
    }
}

// A device that sends its recorded datagrams and takes each of the desktop's
// in turn, keeping every one that differs from the recorded bytes.
void PlayDevice(const Recording &recording, int fd, std::vector<std::string> *differences) {
    netsync::Link link;
    link.fd = fd;
    link.timeoutMs = 5000;
    for (size_t i = 0; i < recording.datagrams.size(); ++i) {
        const RecordedDatagram &d = recording.datagrams[i];
        if (d.fromDevice) {
            WriteBytes(fd, d.bytes);
            continue;
        }
        netsync::Datagram in;
        if (netsync::ReadDatagram(&link, &in) != 0) {
            differences->push_back("datagram " + std::to_string(i) + ": " + link.problem);
            return;
        }
        if (DatagramBytes(in.xid, in.payload) != d.bytes)
            differences->push_back("datagram " + std::to_string(i) + " differs");
    }
}

TEST_P(RecordingTest, SendsEveryDesktopDatagramByteForByte) {
    SocketPair pair;
    std::vector<std::string> differences;
    JoinedThread device(PlayDevice, std::cref(recording_), pair.device, &differences);
    dlp::Client client;
    client.link.fd = pair.desktop;
    ASSERT_EQ(0, dlp::Start(&client)) << client.message;
    const auto &all = recording_.datagrams;
    for (size_t i = kRitualDatagrams; i + 1 < all.size(); i += 2) {
        ASSERT_FALSE(all[i].fromDevice);
        SCOPED_TRACE("datagram " + std::to_string(i));
        const Bytes request = Payload(all[i]), answer = Payload(all[i + 1]);
        dlp::Request generic;
        ASSERT_EQ(0, dlp::DecodeRequest(request.data(), request.size(), &generic));
        int status = 0;
        const bool typed = dlp::VisitTyped(generic.function, [&](auto typedRequest) {
            ASSERT_EQ(0, dlp::Unpack(generic, &typedRequest));
            typename decltype(typedRequest)::Result result;
            status = dlp::Call(&client, typedRequest, &result);
        });
        if (!typed) {
            dlp::Response response;
            status = dlp::Exchange(&client, generic, &response);
        }
        const uint16_t error = static_cast<uint16_t>(answer[2] << 8 | answer[3]);
        EXPECT_EQ(error == 0 ? 0 : netsync::kErrDlp, status) << client.message;
        EXPECT_EQ(error, client.dlpError);
    }
    device.join();
    EXPECT_TRUE(differences.empty()) << differences.front();
}

INSTANTIATE_TEST_SUITE_P(Recordings, RecordingTest, ::testing::ValuesIn(kRecordingNames),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             std::string name;
                             for (char c : std::string(info.param))
                                 if (c != '-') name += c;
                             return name;
                         });

}  // namespace
