// The five datagrams before the first DLP request. Nothing in them is known
// beyond the bytes that every recorded desktop and device sent, so the
// desktop sends its two steps byte for byte and takes the device's whole
// without looking into them.
#include "netsync.h"

namespace netsync {

namespace {

// Each packet: command, argument count, 6 zero bytes, then per argument a
// 16-bit ID (0x0020) and a 32-bit length before the data.
const uint8_t kStepOne[22] = {0x90, 0x01, 0,    0,    0,    0, 0, 0, 0x00, 0x20, 0x00,
                              0x00, 0x00, 0x08, 0x02, 0x00, 0, 0, 0, 0,    0,    0};

// The address 192.168.1.33 in bytes 30-33 stands where a desktop may put
// its own; no device checks it.
const uint8_t kStepTwo[50] = {
    0x12, 0x01, 0,    0,    0, 0, 0, 0, 0x00, 0x20, 0x00, 0x00, 0x00, 0x24, 0xFF, 0xFF, 0xFF, 0xFF,
    0x3C, 0x00, 0x3C, 0x00, 0, 0, 0, 0, 0,    0,    0,    0,    0xC0, 0xA8, 0x01, 0x21, 0x04, 0x27};

// As a ROM 4.1 device sends it, from 127.0.0.1.
const uint8_t kStepThree[50] = {
    0x92, 0x01, 0,    0,    0,    0,    0, 0, 0x00, 0x20, 0x00, 0x00, 0x00, 0x24, 0xFF, 0xFF, 0xFF,
    0xFF, 0x00, 0x3C, 0x00, 0x3C, 0x40, 0, 0, 0,    0x02, 0,    0,    0,    0x7F, 0x00, 0x00, 0x01};

const uint8_t kStepFour[46] = {0x13, 0x01, 0,    0,    0,    0,    0,    0,    0x00, 0x20,
                               0x00, 0x00, 0x00, 0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x3C,
                               0x00, 0x3C, 0,    0,    0,    0,    0x00, 0x00, 0x00, 0x01};

const uint8_t kStepFive[8] = {0x93, 0x00, 0, 0, 0, 0, 0, 0};

template <size_t N>
int Send(Link *link, uint8_t xid, const uint8_t (&packet)[N]) {
    return WriteDatagram(link, xid, packet, N);
}

}  // namespace

int DesktopRitual(Link *link, uint8_t *nextXid) {
    Datagram in;
    int status = ReadFirstDatagram(link, &in);
    if (status == 0) status = Send(link, *nextXid, kStepTwo);
    if (status != 0) return status;
    *nextXid = NextXid(*nextXid);
    status = ReadDatagram(link, &in);
    if (status == 0) status = Send(link, *nextXid, kStepFour);
    if (status != 0) return status;
    *nextXid = NextXid(*nextXid);
    return ReadDatagram(link, &in);
}

int DeviceRitual(Link *link, int sends) {
    Datagram in;
    int status = sends > 0 ? Send(link, kFirstDeviceXid, kStepOne) : 0;
    if (status == 0 && sends > 1) status = ReadDatagram(link, &in);
    if (status == 0 && sends > 1) status = Send(link, in.xid, kStepThree);
    if (status == 0 && sends > 2) status = ReadDatagram(link, &in);
    if (status == 0 && sends > 2) status = Send(link, in.xid, kStepFive);
    return status;
}

}  // namespace netsync
