// NetSync datagrams over a real socket: however the bytes arrive, each
// datagram comes out whole; tickles are skipped, a bare first packet taken;
// an oversized announcement, a silent peer and a closed one each end the
// read with their own status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "netsync.h"
#include "support.h"

namespace {

// Reads on the desktop end of the pair; the tests write raw bytes on the device end.
class LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        link_.fd = pair_.desktop;
        link_.timeoutMs = 2000;
    }
    int Read(netsync::Datagram *in) { return netsync::ReadDatagram(&link_, in); }

    SocketPair pair_;
    netsync::Link link_;
};

const Bytes kPayload = {0x92, 0x00, 0x00, 0x00, 0x20, 0x01, 0x07, 0x09, 0x0B, 0x0D};

// Split at every byte: the reader waits for the rest of the header, then of
// the payload.
TEST_F(LinkTest, TakesADatagramSplitAnywhere) {
    const Bytes whole = DatagramBytes(0x2A, kPayload);
    // Splits run from after byte 1 to before the last byte, so each write carries at least one
    // byte; the pause lets the first part arrive on its own.
    for (size_t split = 1; split < whole.size(); ++split) {
        SCOPED_TRACE("split after byte " + std::to_string(split));
        JoinedThread writer([&] {
            WriteBytes(pair_.device, Bytes(whole.begin(), whole.begin() + split));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            WriteBytes(pair_.device, Bytes(whole.begin() + split, whole.end()));
        });
        netsync::Datagram in;
        ASSERT_EQ(0, Read(&in)) << link_.problem;
        EXPECT_EQ(0x2A, in.xid);
        EXPECT_EQ(kPayload, in.payload);
    }
}

TEST_F(LinkTest, TakesMergedDatagramsOneByOneAndSkipsTickles) {
    Bytes stream = DatagramBytes(1, kPayload);
    // Two tickles, one of them carrying bytes, sit between the datagrams; all five go out in a
    // single write.
    for (const Bytes &more :
         {DatagramBytes(0xFF, {}, netsync::kDatagramTickle), DatagramBytes(2, {}),
          DatagramBytes(0xFF, {7, 7}, netsync::kDatagramTickle), DatagramBytes(3, {5})})
        stream.insert(stream.end(), more.begin(), more.end());
    WriteBytes(pair_.device, stream);
    // Only the three data datagrams come out, in order; xid 2 has an empty payload and still
    // counts as a datagram.
    const std::pair<uint8_t, Bytes> expected[] = {{1, kPayload}, {2, {}}, {3, {5}}};
    for (const auto &[xid, payload] : expected) {
        netsync::Datagram in;
        ASSERT_EQ(0, Read(&in)) << link_.problem;
        EXPECT_EQ(xid, in.xid);
        EXPECT_EQ(payload, in.payload);
    }
}

TEST_F(LinkTest, TakesAFirstPacketWithoutHeader) {
    Bytes bare = FromHex("90010000000000000020000000080200000000000000");
    const Bytes next = DatagramBytes(1, kPayload);
    Bytes stream = bare;
    stream.insert(stream.end(), next.begin(), next.end());
    WriteBytes(pair_.device, stream);
    netsync::Datagram in;
    ASSERT_EQ(0, netsync::ReadFirstDatagram(&link_, &in));
    EXPECT_EQ(netsync::kFirstDeviceXid, in.xid);
    EXPECT_EQ(bare, in.payload);
    // The next Read gets the following datagram whole, so the first read took exactly the bare
    // bytes.
    ASSERT_EQ(0, Read(&in));
    EXPECT_EQ(kPayload, in.payload);
}

TEST_F(LinkTest, TakesOneMebibyteAndRefusesOneByteMore) {
    const Bytes largest(netsync::kMaxPayload, 0x5A);
    // Written on a thread, since the write can block until Read drains it.
    JoinedThread writer([&] { WriteBytes(pair_.device, DatagramBytes(4, largest)); });
    netsync::Datagram in;
    ASSERT_EQ(0, Read(&in)) << link_.problem;
    EXPECT_EQ(largest, in.payload);
    // Joined before the next write so that its bytes cannot mix with the oversize header.
    writer.join();
    WriteBytes(pair_.device, FromHex("010500100001"));
    EXPECT_EQ(netsync::kErrOversize, Read(&in));
    // The problem text must name the announced length, 1048577.
    EXPECT_NE(std::string::npos, link_.problem.find("1048577")) << link_.problem;
}

TEST_F(LinkTest, RefusesAnUnknownDatagramType) {
    // Type byte 0x03 is not one the reader knows.
    WriteBytes(pair_.device, DatagramBytes(1, kPayload, 0x03));
    netsync::Datagram in;
    EXPECT_EQ(netsync::kErrBadDatagram, Read(&in));
}

// Nothing at all, or a datagram cut short, within the timeout.
TEST_F(LinkTest, TimesOutOnASilentPeer) {
    link_.timeoutMs = 50;
    netsync::Datagram in;
    EXPECT_EQ(netsync::kErrTimeout, Read(&in));
    EXPECT_EQ("no data from the peer for 50 ms", link_.problem);
    const Bytes whole = DatagramBytes(1, kPayload);
    // Eight bytes of a datagram are no better than none: the read still ends at the timeout.
    WriteBytes(pair_.device, Bytes(whole.begin(), whole.begin() + 8));
    EXPECT_EQ(netsync::kErrTimeout, Read(&in));
}

TEST_F(LinkTest, ReportsAPeerThatClosesMidDatagram) {
    const Bytes whole = DatagramBytes(1, kPayload);
    WriteBytes(pair_.device, Bytes(whole.begin(), whole.begin() + 3));
    pair_.CloseDevice();
    netsync::Datagram in;
    EXPECT_EQ(netsync::kErrDisconnected, Read(&in));
    // Writing after the peer has closed gives the same status as reading.
    EXPECT_EQ(netsync::kErrDisconnected, netsync::WriteDatagram(&link_, 1, kPayload));
}

}  // namespace
