/*
 * NetSync: the datagrams that carry a network HotSync over TCP, the
 * connection ritual before the first DLP request, and the statuses of the
 * whole protocol layer. README.md here describes the wire and every choice
 * the layer makes.
 */
#ifndef LENSFOLIO_NETSYNC_NETSYNC_H
#define LENSFOLIO_NETSYNC_NETSYNC_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace netsync {

/* Statuses of the protocol layer, besides 0 for success. */
enum {
    kErrDisconnected = 0x5001,  /* the peer closed the connection or reset it */
    kErrTimeout = 0x5002,       /* nothing arrived within the link's timeout */
    kErrOversize = 0x5003,      /* a datagram announced more than kMaxPayload bytes */
    kErrIo = 0x5004,            /* a socket call failed otherwise */
    kErrBadDatagram = 0x5005,   /* a datagram type other than data or tickle */
    kErrMalformed = 0x5006,     /* a DLP message or argument that does not hold its fields */
    kErrWrongXid = 0x5007,      /* a response with another transaction ID */
    kErrWrongFunction = 0x5008, /* a response with another function ID */
    kErrDlp = 0x5009,           /* the device answered with a DLP error code */
    kErrBadRequest = 0x500A     /* a request this side cannot encode (too long a name, ...) */
};

/* A few words for a status of the table above; null for any other. */
const char *StatusText(int status);
/* Its name ("kErrTimeout" without the k), null for any other status. */
const char *StatusName(int status);

enum : uint8_t { kDatagramData = 0x01, kDatagramTickle = 0x02 };
enum : size_t { kHeaderSize = 6 };
constexpr uint32_t kMaxPayload = 1u << 20;
constexpr int kDefaultTimeoutMs = 30000;
/* The transaction ID of the device's first datagram. */
constexpr uint8_t kFirstDeviceXid = 0xFF;

/* The transaction ID after `xid` on the desktop side: 0x01, 0x02, ... 0xFE,
 * then 0x01 again; 0x00 and 0xFF are never used. */
inline uint8_t NextXid(uint8_t xid) { return xid >= 0xFE ? 1 : static_cast<uint8_t>(xid + 1); }

/* One end of a NetSync connection: a connected stream socket (not owned),
 * the timeout of each wait for data, and the bytes received but not yet
 * taken. `problem` says what went wrong with the last failed call, for a
 * message. */
struct Link {
    int fd = -1;
    int timeoutMs = kDefaultTimeoutMs;
    std::vector<uint8_t> received;
    size_t taken = 0;
    std::string problem;
};

struct Datagram {
    uint8_t xid = 0;
    std::vector<uint8_t> payload;
};

/* The next data datagram: exactly 6 header bytes, then exactly the payload
 * length they announce, however TCP splits or merges them. Tickles are
 * skipped. Fails with kErrDisconnected, kErrTimeout, kErrOversize, kErrIo or
 * kErrBadDatagram, link->problem saying more. */
int ReadDatagram(Link *link, Datagram *datagram);
/* The same for the device's first datagram, which some devices send without
 * a header: a first byte of 0x90 starts a bare 22-byte ritual step 1, taken
 * with transaction ID 0xFF. */
int ReadFirstDatagram(Link *link, Datagram *datagram);
/* One data datagram, header and payload in one send. */
int WriteDatagram(Link *link, uint8_t xid, const uint8_t *payload, size_t size);
inline int WriteDatagram(Link *link, uint8_t xid, const std::vector<uint8_t> &payload) {
    return WriteDatagram(link, xid, payload.data(), payload.size());
}
/* Bytes as they are, for a peer that must send what no datagram writer
 * would (the device simulator's misbehaviours). */
int WriteRaw(Link *link, const uint8_t *bytes, size_t size);
/* The 6 header bytes of a datagram. */
void PutHeader(uint8_t type, uint8_t xid, uint32_t length, uint8_t header[kHeaderSize]);

/* The connection ritual, desktop side: reads steps 1, 3 and 5 whole without
 * looking into them, and sends steps 2 and 4 byte for byte, numbered from
 * *nextXid on (which advances by NextXid once per datagram sent). */
int DesktopRitual(Link *link, uint8_t *nextXid);
/* The device side: sends step 1 (xid 0xFF), reads step 2, sends step 3,
 * reads step 4, sends step 5, each reply with the xid of the datagram it
 * answers. A device that stops halfway sends only the first `sends` of its
 * three datagrams and reads no more. */
int DeviceRitual(Link *link, int sends = 3);

}  // namespace netsync

#endif  // LENSFOLIO_NETSYNC_NETSYNC_H
