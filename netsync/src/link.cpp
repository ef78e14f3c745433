// NetSync datagrams over a stream socket, and the statuses of the layer.
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <string>

#include "netsync.h"

namespace netsync {

namespace {

// One status code with its identifier and the text that explains it.
struct StatusEntry {
    int status;
    const char *name;
    const char *text;
};

// StatusText and StatusName search this table in order; a status not listed yields nullptr from
// both.
const StatusEntry kStatuses[] = {
    {kErrDisconnected, "ErrDisconnected", "the device closed the connection"},
    {kErrTimeout, "ErrTimeout", "the device sent nothing in time"},
    {kErrOversize, "ErrOversize", "the device announced a datagram over 1 MiB"},
    {kErrIo, "ErrIo", "the connection failed"},
    {kErrBadDatagram, "ErrBadDatagram", "the device sent a datagram of an unknown type"},
    {kErrMalformed, "ErrMalformed", "the device sent a DLP message that does not hold its fields"},
    {kErrWrongXid, "ErrWrongXid", "the device answered with another transaction ID"},
    {kErrWrongFunction, "ErrWrongFunction", "the device answered another DLP function"},
    {kErrDlp, "ErrDlp", "the device answered with a DLP error"},
    {kErrBadRequest, "ErrBadRequest", "a request that cannot be encoded"},
};

const StatusEntry *FindStatus(int status) {
    for (const StatusEntry &e : kStatuses)
        if (e.status == status) return &e;
    return nullptr;
}

// Keeps the detail in link->problem and passes the status through, so callers can return Fail(...)
// in one step.
int Fail(Link *link, int status, std::string problem) {
    link->problem = std::move(problem);
    return status;
}

// 5000 gives "5 s", 2500 gives "2500 ms".
std::string Duration(int ms) {
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// Waits up to the link's timeout for data, then takes what the socket holds.
int Receive(Link *link) {
    pollfd p = {link->fd, POLLIN, 0};
    int ready;
    // A poll interrupted by a signal is started again with the full timeout, so the wait can run
    // longer than timeoutMs in total.
    while ((ready = poll(&p, 1, link->timeoutMs)) < 0 && errno == EINTR) {
    }
    if (ready < 0) return Fail(link, kErrIo, std::string("poll: ") + strerror(errno));
    if (ready == 0)
        return Fail(link, kErrTimeout, "no data from the peer for " + Duration(link->timeoutMs));
    // Each call appends at most 64 KiB; Await calls again until enough bytes are there.
    uint8_t chunk[65536];
    ssize_t got;
    while ((got = recv(link->fd, chunk, sizeof chunk, 0)) < 0 && errno == EINTR) {
    }
    // recv returning 0 is an orderly close; a reset is reported the same way.
    if (got == 0 || (got < 0 && errno == ECONNRESET))
        return Fail(link, kErrDisconnected, "the peer closed the connection");
    if (got < 0) return Fail(link, kErrIo, std::string("recv: ") + strerror(errno));
    link->received.insert(link->received.end(), chunk, chunk + got);
    return 0;
}

// At least `size` bytes not yet taken are in link->received.
int Await(Link *link, size_t size) {
    // Taken bytes go once all are taken, or once they are many: a peer that
    // sends ahead must not make the buffer grow without end.
    if (link->taken == link->received.size() || link->taken >= kMaxPayload) {
        // Erasing moves the untaken bytes to the front, so any pointer returned by Take before
        // this call no longer points at them.
        link->received.erase(link->received.begin(), link->received.begin() + link->taken);
        link->taken = 0;
    }
    while (link->received.size() - link->taken < size) {
        int status = Receive(link);
        if (status != 0) return status;
    }
    return 0;
}

// The pointer stays valid only until the next Await, which may erase or reallocate the buffer;
// callers copy out before that.
const uint8_t *Take(Link *link, size_t size) {
    const uint8_t *at = link->received.data() + link->taken;
    link->taken += size;
    return at;
}

// Big-endian: bytes 00 00 01 02 give 258.
uint32_t Get32(const uint8_t *p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

int ReadPayload(Link *link, uint32_t length, Datagram *datagram) {
    int status = Await(link, length);
    if (status != 0) return status;
    const uint8_t *at = Take(link, length);
    // Copied out, so the datagram does not depend on the receive buffer.
    datagram->payload.assign(at, at + length);
    return 0;
}

// Ritual step 1 as ColdSync saw it from an m50x: its 22 bytes with no header.
constexpr uint8_t kBareStepOne = 0x90;
constexpr uint32_t kBareStepOneSize = 22;

}  // namespace

const char *StatusText(int status) {
    const StatusEntry *e = FindStatus(status);
    return e != nullptr ? e->text : nullptr;
}

const char *StatusName(int status) {
    const StatusEntry *e = FindStatus(status);
    return e != nullptr ? e->name : nullptr;
}

// One type byte, one transaction ID byte, then the length in big-endian order: 258 gives 00 00 01
// 02.
void PutHeader(uint8_t type, uint8_t xid, uint32_t length, uint8_t header[kHeaderSize]) {
    header[0] = type;
    header[1] = xid;
    for (int i = 0; i < 4; ++i) header[2 + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
}

int ReadDatagram(Link *link, Datagram *datagram) {
    for (;;) {
        int status = Await(link, kHeaderSize);
        if (status != 0) return status;
        const uint8_t *header = Take(link, kHeaderSize);
        const uint8_t type = header[0], xid = header[1];
        const uint32_t length = Get32(header + 2);
        // Only data and tickle datagrams are accepted; any other type ends the read with the type
        // in the problem text.
        if (type != kDatagramData && type != kDatagramTickle)
            return Fail(link, kErrBadDatagram, "a datagram of type " + std::to_string(type));
        // The announced length is checked before Await, so an oversized announcement never makes
        // the buffer grow to hold it.
        if (length > kMaxPayload)
            return Fail(link, kErrOversize,
                        "a datagram of " + std::to_string(length) + " bytes (at most " +
                            std::to_string(kMaxPayload) + " are taken)");
        datagram->xid = xid;
        status = ReadPayload(link, length, datagram);
        // A tickle's payload is read and dropped and the loop waits for the next datagram; only a
        // data datagram, or a failure, returns.
        if (status != 0 || type == kDatagramData) return status;
    }
}

int ReadFirstDatagram(Link *link, Datagram *datagram) {
    int status = Await(link, 1);
    if (status != 0) return status;
    // The first byte is only looked at, not taken, so a normal datagram is still read from its
    // header.
    if (link->received[link->taken] != kBareStepOne) return ReadDatagram(link, datagram);
    datagram->xid = kFirstDeviceXid;
    return ReadPayload(link, kBareStepOneSize, datagram);
}

int WriteRaw(Link *link, const uint8_t *bytes, size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a closed peer into EPIPE instead of a SIGPIPE; partial sends loop
        // until every byte is out.
        ssize_t sent = send(link->fd, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EPIPE || errno == ECONNRESET))
            return Fail(link, kErrDisconnected, "the peer closed the connection");
        if (sent < 0) return Fail(link, kErrIo, std::string("send: ") + strerror(errno));
        bytes += sent;
        size -= static_cast<size_t>(sent);
    }
    return 0;
}

int WriteDatagram(Link *link, uint8_t xid, const uint8_t *payload, size_t size) {
    // A payload that a reading peer would refuse is rejected before any byte is sent.
    if (size > kMaxPayload)
        return Fail(link, kErrBadRequest, "a datagram of " + std::to_string(size) + " bytes");
    uint8_t header[kHeaderSize];
    PutHeader(kDatagramData, xid, static_cast<uint32_t>(size), header);
    // Header and payload in one send: two small writes would meet Nagle's
    // algorithm and the peer's delayed acknowledgement on every request.
    iovec parts[2] = {{header, kHeaderSize}, {const_cast<uint8_t *>(payload), size}};
    msghdr message = {};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    ssize_t sent;
    while ((sent = sendmsg(link->fd, &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    if (sent < 0 && (errno == EPIPE || errno == ECONNRESET))
        return Fail(link, kErrDisconnected, "the peer closed the connection");
    if (sent < 0) return Fail(link, kErrIo, std::string("send: ") + strerror(errno));
    // What the socket did not take at once goes after it.
    size_t done = static_cast<size_t>(sent);
    // If the socket took only part of the header, the rest of the header goes first and then the
    // whole payload; otherwise the payload resumes at done - kHeaderSize.
    if (done < kHeaderSize) {
        int status = WriteRaw(link, header + done, kHeaderSize - done);
        if (status != 0) return status;
        done = kHeaderSize;
    }
    return WriteRaw(link, payload + (done - kHeaderSize), size - (done - kHeaderSize));
}

}  // namespace netsync
