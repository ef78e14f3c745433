/*
 * palmsim: a Palm OS handheld that starts a network HotSync, for the tests.
 * Its databases are the .pdb files of a folder (read and written with the
 * stand-in's .pdb code), an installed application a .prc file there; its
 * user data is user.json and its HotSync log synclog.txt in the same folder.
 * It answers the DLP functions a HotSync needs, and misbehaves on demand.
 * README.md (netsync/) says what it does with each function.
 */
#ifndef LENSFOLIO_NETSYNC_PALMSIM_H
#define LENSFOLIO_NETSYNC_PALMSIM_H

#include <stdint.h>

#include <optional>
#include <string>

#include "netsync.h"

namespace palmsim {

/* What the device does wrong when its trigger request comes. */
enum Misbehaviour {
    kBehave,          /* nothing */
    kDisconnect,      /* closes the connection instead of answering */
    kOversize,        /* answers with a header announcing 1 MiB + 1 bytes, then waits */
    kArgumentPastEnd, /* answers with an argument that claims more bytes than follow */
    kWrongFunction,   /* answers as if the request had been another function */
    kWrongXid,        /* answers with another transaction ID */
    kSilence,         /* never answers, and waits until the desktop closes */
    kCancel           /* answers OpenConduit with error 0x12, as Cancel on the device does */
};

/* "disconnect", "oversize", "argument-past-end", "wrong-function",
 * "wrong-xid", "silence", "cancel" (and "none"); null or false for others. */
const char *MisbehaviourName(Misbehaviour misbehaviour);
bool MisbehaviourFromName(const std::string &name, Misbehaviour *misbehaviour);

struct Options {
    std::string folder;
    /* The device's user name for this HotSync, empty for none; unset: the
     * one user.json keeps (none without the file). */
    std::optional<std::string> user;
    Misbehaviour misbehaviour = kBehave;
    /* The trigger: the atRequest-th DLP request (1-based) of the function
     * onFunction, of any function when 0. kCancel always waits for
     * OpenConduit. */
    uint8_t onFunction = 0;
    int atRequest = 1;
    /* Hangs up once it has sent this many datagrams (its three ritual
     * datagrams included); -1: never. */
    int disconnectAfter = -1;
    /* Every date the device stamps, in Palm seconds; 0: the clock. */
    uint32_t clock = 0;
    /* How long it waits for the desktop's next datagram. */
    int timeoutMs = netsync::kDefaultTimeoutMs;
};

struct Outcome {
    int status = 0;       /* 0: EndOfSync came and was answered */
    uint16_t endCode = 0; /* EndOfSync's termination code */
    int requests = 0;     /* DLP requests received */
    std::string message;  /* why the session stopped, when it did not end */
};

/* One HotSync over the connected socket `fd` (not closed here; a hang-up
 * shuts it down). Every database left open is written back at the end, as a
 * device keeps what was written whatever happens to the connection.
 * Answers outcome->status. */
int Run(int fd, const Options &options, Outcome *outcome);

/* A TCP connection to host:port; *problem says why not. */
int Connect(const std::string &host, uint16_t port, int *fd, std::string *problem);

}  // namespace palmsim

#endif  // LENSFOLIO_NETSYNC_PALMSIM_H
