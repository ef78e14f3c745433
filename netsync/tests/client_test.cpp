// The desktop's client against a scripted device: transaction IDs wrap past
// 0xFE to 0x01; a DLP error leaves the session going; after a bad response
// only EndOfSync still goes out, after a broken connection nothing does.
#include <gtest/gtest.h>

#include <functional>

#include "dlp_client.h"
#include "support.h"

namespace {

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        client_.link.fd = pair_.desktop;
        client_.link.timeoutMs = 5000;
        device_.fd = pair_.device;
        device_.timeoutMs = 5000;
    }
    // The device reads `count` requests, keeping their functions and xids,
    // and answers each as `answer` says: its function, xid and error.
    void Script(
        int count,
        std::function<void(int n, uint8_t *function, uint8_t *xid, uint16_t *error)> answer) {
        thread_ = JoinedThread([this, count, answer] {
            for (int n = 0; n < count; ++n) {
                netsync::Datagram in;
                if (netsync::ReadDatagram(&device_, &in) != 0) return;
                seen_.push_back({in.payload.at(0), in.xid});
                dlp::Response response;
                response.function = in.payload[0];
                uint8_t xid = in.xid;
                answer(n, &response.function, &xid, &response.error);
                Bytes payload;
                dlp::EncodeResponse(response, &payload);
                netsync::WriteDatagram(&device_, xid, payload);
            }
        });
    }

    SocketPair pair_;
    dlp::Client client_;
    netsync::Link device_;
    std::vector<std::pair<uint8_t, uint8_t>> seen_; /* function, xid */
    JoinedThread thread_;
};

TEST_F(ClientTest, NumbersItsDatagramsUpTo0xFEThenFrom0x01) {
    client_.nextXid = 0xFD;
    Script(3, [](int, uint8_t *, uint8_t *, uint16_t *) {});
    for (int n = 0; n < 3; ++n) ASSERT_EQ(0, dlp::OpenConduit(&client_)) << client_.message;
    thread_.join();
    const std::vector<std::pair<uint8_t, uint8_t>> expected = {
        {dlp::kOpenConduit, 0xFD}, {dlp::kOpenConduit, 0xFE}, {dlp::kOpenConduit, 0x01}};
    EXPECT_EQ(expected, seen_);
    EXPECT_EQ(0x02, client_.nextXid);
}

TEST_F(ClientTest, KeepsTheSessionAfterADlpError) {
    Script(2, [](int n, uint8_t *, uint8_t *, uint16_t *error) {
        *error = n == 0 ? dlp::kErrNotFound : 0;
    });
    uint8_t db = 0x55;
    EXPECT_EQ(netsync::kErrDlp, dlp::OpenDb(&client_, "LenfolDB", dlp::kModeRead, &db));
    EXPECT_EQ(dlp::kErrNotFound, client_.dlpError);
    EXPECT_EQ(0x55, db);
    EXPECT_EQ("the device answered OpenDB with error 0x05 (not found)", client_.message);
    EXPECT_EQ(0, dlp::OpenConduit(&client_));
    EXPECT_EQ(0, client_.dlpError);
    EXPECT_EQ(0, client_.failure);
}

// A response with another xid ends the session: the next request fails at
// once, and only EndOfSync reaches the device.
TEST_F(ClientTest, AfterABadResponseOnlyEndOfSyncGoesOut) {
    Script(2, [](int n, uint8_t *, uint8_t *xid, uint16_t *) {
        if (n == 0) *xid = static_cast<uint8_t>(*xid + 1);
    });
    client_.nextXid = 9;
    EXPECT_EQ(netsync::kErrWrongXid, dlp::OpenConduit(&client_));
    EXPECT_EQ("the device answered OpenConduit (transaction 0x09) with transaction 0x0A",
              client_.message);
    dlp::SysInfo info;
    EXPECT_EQ(netsync::kErrWrongXid, dlp::ReadSysInfo(&client_, &info));
    EXPECT_EQ(0, dlp::EndOfSync(&client_, dlp::kEndOther));
    thread_.join();
    ASSERT_EQ(2u, seen_.size());
    EXPECT_EQ(dlp::kEndOfSync, seen_[1].first);
    EXPECT_EQ(netsync::kErrWrongXid, client_.failure);
}

TEST_F(ClientTest, AfterADisconnectNothingGoesOut) {
    pair_.CloseDevice();
    EXPECT_EQ(netsync::kErrDisconnected, dlp::OpenConduit(&client_));
    EXPECT_NE(std::string::npos,
              client_.message.find("OpenConduit: the device closed the connection"))
        << client_.message;
    const uint8_t next = client_.nextXid;
    EXPECT_EQ(netsync::kErrDisconnected, dlp::EndOfSync(&client_, dlp::kEndOther));
    EXPECT_EQ(next, client_.nextXid);
}

}  // namespace
