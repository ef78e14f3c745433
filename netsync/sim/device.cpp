// The simulated handheld's side of a HotSync: the ritual, then each DLP
// request answered from the handheld's storage, or misanswered on demand.
#include <errno.h>
#include <netdb.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "dlp.h"
#include "handheld.h"
#include "palmsim.h"

namespace palmsim {

namespace {

// Pairs each misbehaviour with the name that MisbehaviourName and MisbehaviourFromName translate
// to and from; both scan the table from the top and stop at the first match.
struct MisbehaviourEntry {
    Misbehaviour misbehaviour;
    const char *name;
};

const MisbehaviourEntry kMisbehaviours[] = {
    {kBehave, "none"},
    {kDisconnect, "disconnect"},
    {kOversize, "oversize"},
    {kArgumentPastEnd, "argument-past-end"},
    {kWrongFunction, "wrong-function"},
    {kWrongXid, "wrong-xid"},
    {kSilence, "silence"},
    {kCancel, "cancel"},
};

// One function served: the typed request unpacked, the operation, its result packed.
using Handler = uint16_t (*)(Handheld &, const dlp::Request &, dlp::Response *);

// Adapts one typed Handheld operation to the byte-level request. Arguments that do not unpack
// become kErrInvalidParameter. A nonzero error from the operation passes through as it is. A
// result that cannot be packed becomes kErrSystem.
template <class Req, uint16_t (*Op)(Handheld &, const Req &, typename Req::Result *)>
uint16_t Serve(Handheld &h, const dlp::Request &in, dlp::Response *out) {
    Req request;
    if (dlp::Unpack(in, &request) != 0) return dlp::kErrInvalidParameter;
    typename Req::Result result;
    uint16_t error = Op(h, request, &result);
    if (error != 0) return error;
    return dlp::PackResult(result, out) == 0 ? 0 : dlp::kErrSystem;
}

struct HandlerEntry {
    uint8_t function;
    Handler handler;
};

// The functions the simulated device serves. Answer answers kErrIllegalRequest to any function
// that is not listed here.
const HandlerEntry kHandlers[] = {
    {dlp::kReadSysInfo, Serve<dlp::ReadSysInfoRequest, ReadSysInfo>},
    {dlp::kReadUserInfo, Serve<dlp::ReadUserInfoRequest, ReadUserInfo>},
    {dlp::kWriteUserInfo, Serve<dlp::WriteUserInfoRequest, WriteUserInfo>},
    {dlp::kOpenConduit, Serve<dlp::OpenConduitRequest, OpenConduit>},
    {dlp::kOpenDB, Serve<dlp::OpenDbRequest, OpenDb>},
    {dlp::kCreateDB, Serve<dlp::CreateDbRequest, CreateDb>},
    {dlp::kCloseDB, Serve<dlp::CloseDbRequest, CloseDb>},
    {dlp::kDeleteDB, Serve<dlp::DeleteDbRequest, DeleteDb>},
    {dlp::kFindDB, Serve<dlp::FindDbRequest, FindDb>},
    {dlp::kReadOpenDBInfo, Serve<dlp::ReadOpenDbInfoRequest, ReadOpenDbInfo>},
    {dlp::kReadRecord, Serve<dlp::ReadRecordRequest, ReadRecord>},
    {dlp::kReadNextModifiedRec, Serve<dlp::ReadNextModifiedRecRequest, ReadNextModifiedRec>},
    {dlp::kWriteRecord, Serve<dlp::WriteRecordRequest, WriteRecord>},
    {dlp::kDeleteRecord, Serve<dlp::DeleteRecordRequest, DeleteRecord>},
    {dlp::kCleanUpDatabase, Serve<dlp::CleanUpDatabaseRequest, CleanUpDatabase>},
    {dlp::kResetSyncFlags, Serve<dlp::ResetSyncFlagsRequest, ResetSyncFlags>},
    {dlp::kReadAppBlock, Serve<dlp::ReadAppBlockRequest, ReadAppBlock>},
    {dlp::kWriteAppBlock, Serve<dlp::WriteAppBlockRequest, WriteAppBlock>},
    {dlp::kReadSortBlock, Serve<dlp::ReadSortBlockRequest, ReadSortBlock>},
    {dlp::kWriteSortBlock, Serve<dlp::WriteSortBlockRequest, WriteSortBlock>},
    {dlp::kReadRecordIDList, Serve<dlp::ReadRecordIdListRequest, ReadRecordIdList>},
    {dlp::kWriteResource, Serve<dlp::WriteResourceRequest, WriteResource>},
    {dlp::kAddSyncLogEntry, Serve<dlp::AddSyncLogEntryRequest, AddSyncLogEntry>},
    {dlp::kEndOfSync, Serve<dlp::EndOfSyncRequest, EndOfSync>},
};

// Options is held by reference, so it must outlive Run. sent starts at 3 because the ritual's
// three device datagrams count toward disconnectAfter. matched counts the requests so far whose
// function fits the trigger.
struct Session {
    const Options &options;
    netsync::Link link;
    Handheld handheld;
    Outcome *outcome;
    int sent = 3; /* the ritual's */
    int matched = 0;
};

// The device's answer: an unknown function is an illegal request.
dlp::Response Answer(Session &s, const dlp::Request &request) {
    dlp::Response response;
    response.function = request.function;
    // Stays the error for any function that no entry of kHandlers matches.
    response.error = dlp::kErrIllegalRequest;
    for (const HandlerEntry &e : kHandlers)
        if (e.function == request.function)
            response.error = e.handler(s.handheld, request, &response);
    // An error response carries no arguments, even if a handler filled some before it failed.
    if (response.error != 0) response.args.clear();
    return response;
}

// Fires once: on the request that brings the count of fitting requests to atRequest. An onFunction
// of 0 fits every function, and kCancel always waits for OpenConduit. With atRequest 2 and
// onFunction ReadRecord, the second ReadRecord fires; requests of other functions do not count. An
// atRequest of 0 never fires, because matched is at least 1 after the increment.
bool Triggered(Session &s, uint8_t function) {
    const Options &o = s.options;
    if (o.misbehaviour == kBehave) return false;
    const uint8_t wanted = o.misbehaviour == kCancel ? uint8_t{dlp::kOpenConduit} : o.onFunction;
    if (wanted != 0 && wanted != function) return false;
    return ++s.matched == o.atRequest;
}

// Records how the session ended in the outcome, and answers the status so that callers can return
// it directly.
int Stop(Session &s, int status, const std::string &message) {
    s.outcome->status = status;
    s.outcome->message = message;
    return status;
}

// Shuts the socket in both directions without closing it, since the descriptor is not owned here.
// The desktop's next read then sees the connection end.
int HangUp(Session &s, const std::string &why) {
    shutdown(s.link.fd, SHUT_RDWR);
    return Stop(s, netsync::kErrDisconnected, "hung up " + why);
}

// Reads on, answering nothing, until the desktop closes or gives up.
int KeepSilent(Session &s, const std::string &why) {
    // Answers nothing and reads until a read fails, for example when the desktop closes the
    // connection or the link's timeout runs out. That failing status becomes the outcome.
    netsync::Datagram ignored;
    int status;
    while ((status = netsync::ReadDatagram(&s.link, &ignored)) == 0) {
    }
    return Stop(s, status, why);
}

// A negative disconnectAfter never hangs up. With disconnectAfter 4, the ritual has already sent 3
// datagrams, so the first response goes out and the second call hangs up instead.
int Send(Session &s, uint8_t xid, const std::vector<uint8_t> &payload) {
    if (s.options.disconnectAfter >= 0 && s.sent >= s.options.disconnectAfter)
        return HangUp(s, "after " + std::to_string(s.sent) + " datagrams, as asked");
    s.sent++;
    int status = netsync::WriteDatagram(&s.link, xid, payload);
    return status == 0 ? 0 : Stop(s, status, s.link.problem);
}

// The misbehaving answer to a request; 0 when the session may go on.
int Misbehave(Session &s, uint8_t xid, const dlp::Request &request, dlp::Response response) {
    std::vector<uint8_t> payload;
    // The response arrives by value, so the changes below never reach the caller's copy.
    switch (s.options.misbehaviour) {
    case kDisconnect:
        return HangUp(s, "instead of answering, as asked");
    case kSilence:
        return KeepSilent(s, "silent, as asked");
    // Sends only a header that announces kMaxPayload + 1 bytes and never the payload, so the
    // desktop must reject it on the header alone. Afterwards the device keeps silent.
    case kOversize: {
        uint8_t header[netsync::kHeaderSize];
        netsync::PutHeader(netsync::kDatagramData, xid, netsync::kMaxPayload + 1, header);
        netsync::WriteRaw(&s.link, header, sizeof header);
        return KeepSilent(s, "after announcing an oversized datagram, as asked");
    }
    // Built by hand, outside EncodeResponse, but still sent through Send, so disconnectAfter still
    // applies.
    case kArgumentPastEnd: {
        // One tiny argument that claims 255 bytes, followed by 2.
        const uint8_t function = request.function | dlp::kResponseBit;
        payload = {function, 1, 0, 0, 0x20, 0xFF, 1, 2};
        return Send(s, xid, payload);
    }
    // The substitute always differs from the request's function: EndOfSync, or ReadSysInfo when
    // the request was EndOfSync.
    case kWrongFunction:
        response.function =
            request.function == dlp::kEndOfSync ? dlp::kReadSysInfo : dlp::kEndOfSync;
        response.args.clear();
        break;
    // Answers with the xid that follows the desktop's in its own sequence, so the xid is plausible
    // but wrong.
    case kWrongXid:
        xid = netsync::NextXid(xid);
        break;
    case kCancel:
        response.error = dlp::kErrCancelSync;
        response.args.clear();
        break;
    // Triggered never fires for kBehave, so this case only keeps the switch complete.
    case kBehave:
        break;
    }
    dlp::EncodeResponse(response, &payload);
    return Send(s, xid, payload);
}

// Serves requests one at a time until a read or a send fails, a misbehaviour ends the session, or
// EndOfSync has been answered.
int Serve(Session &s) {
    for (;;) {
        netsync::Datagram in;
        int status = netsync::ReadDatagram(&s.link, &in);
        if (status != 0) return Stop(s, status, s.link.problem);
        // Counts every datagram read, including those whose payload does not decode.
        s.outcome->requests++;
        dlp::Request request;
        dlp::Response response;
        // A payload that does not decode is answered with kErrArgumentWrapper. Its first byte is
        // taken as the function, or 0 when the payload is empty.
        if (dlp::DecodeRequest(in.payload.data(), in.payload.size(), &request) != 0) {
            response.function = in.payload.empty() ? 0 : in.payload[0];
            response.error = dlp::kErrArgumentWrapper;
        } else {
            response = Answer(s, request);
        }
        std::vector<uint8_t> payload;
        if (Triggered(s, request.function)) status = Misbehave(s, in.xid, request, response);
        else if ((status = dlp::EncodeResponse(response, &payload)) == 0)
            status = Send(s, in.xid, payload);
        if (status != 0) return status;
        // The EndOfSync handler has already closed and saved every database. The end code is
        // recorded only when its argument unpacks, and the session then ends with status 0.
        if (request.function == dlp::kEndOfSync) {
            dlp::EndOfSyncRequest end;
            if (dlp::Unpack(request, &end) == 0) s.outcome->endCode = end.code;
            return Stop(s, 0, "");
        }
    }
}

}  // namespace

// The name for a misbehaviour, or null when the table does not hold it.
const char *MisbehaviourName(Misbehaviour misbehaviour) {
    for (const MisbehaviourEntry &e : kMisbehaviours)
        if (e.misbehaviour == misbehaviour) return e.name;
    return nullptr;
}

// Sets *misbehaviour only when the name is found, and answers whether it was.
bool MisbehaviourFromName(const std::string &name, Misbehaviour *misbehaviour) {
    for (const MisbehaviourEntry &e : kMisbehaviours)
        if (name == e.name) {
            *misbehaviour = e.misbehaviour;
            return true;
        }
    return false;
}

// Runs one device session on a connected socket: the ritual, then the serving of requests, then
// the saving of every open database. It answers the status that the outcome holds.
int Run(int fd, const Options &options, Outcome *outcome) {
    *outcome = Outcome{};
    Session s{options, {}, {}, outcome};
    s.link.fd = fd;
    s.link.timeoutMs = options.timeoutMs;
    s.handheld.folder = options.folder;
    s.handheld.clock = options.clock;
    LoadUser(&s.handheld, options.user);
    // A disconnectAfter below 3 falls inside the ritual. For example, 1 sends only step 1 and then
    // hangs up, and 0 sends nothing.
    const bool early = options.disconnectAfter >= 0 && options.disconnectAfter < s.sent;
    const int ritualSends = early ? options.disconnectAfter : s.sent;
    int status = netsync::DeviceRitual(&s.link, ritualSends);
    if (status != 0) Stop(s, status, s.link.problem);
    else if (early) HangUp(s, "in the ritual, as asked");
    else Serve(s);
    // Runs however the session ended, so changed databases are written back even after a failure
    // or a hang-up.
    CloseAll(&s.handheld);
    return outcome->status;
}

// Tries each resolved address in turn until one connects. *fd is set only on success, and *problem
// describes the last failure, or "no address" when the lookup returned none.
int Connect(const std::string &host, uint16_t port, int *fd, std::string *problem) {
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    int error = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (error != 0) {
        *problem = host + ": " + gai_strerror(error);
        return netsync::kErrIo;
    }
    *problem = host + ": no address";
    int status = netsync::kErrIo;
    for (addrinfo *a = found; a != nullptr && status != 0; a = a->ai_next) {
        int s = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (s >= 0 && connect(s, a->ai_addr, a->ai_addrlen) == 0) {
            *fd = s;
            status = 0;
        } else {
            *problem = host + ":" + std::to_string(port) + ": " + strerror(errno);
            if (s >= 0) close(s);
        }
    }
    freeaddrinfo(found);
    return status;
}

}  // namespace palmsim
