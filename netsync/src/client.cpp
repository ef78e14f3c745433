// The desktop's DLP client: one request in flight, responses paired with
// their request by transaction ID and function ID.

#include <string>

#include "dlp_client.h"
#include "hex.h"

namespace dlp {

namespace {

using netsync::Hex;

// A failure of the connection itself: nothing more can go over it.
bool TransportFailure(int status) {
    // After any of these link statuses the stream can carry nothing more, which Exchange relies on
    // to refuse even EndOfSync.
    return status == netsync::kErrDisconnected || status == netsync::kErrTimeout ||
           status == netsync::kErrOversize || status == netsync::kErrIo ||
           status == netsync::kErrBadDatagram;
}

int LinkFailed(Client *client, int status, const std::string &doing) {
    std::string message = doing + ": " + netsync::StatusText(status);
    // Every status but kErrDisconnected also gets the link's own problem text appended in
    // parentheses after the status text.
    if (status != netsync::kErrDisconnected) message += " (" + client->link.problem + ")";
    return EndSession(client, status, message);
}

}  // namespace

std::string FunctionText(uint8_t function) {
    const char *name = FunctionName(function);
    return name != nullptr ? name : "function " + Hex(function);
}

int EndSession(Client *client, int status, const std::string &message) {
    // The first failure wins: later calls return their own status but keep the stored status and
    // message, so the reported cause is the one that stopped the session.
    if (client->failure == 0) {
        client->failure = status;
        client->message = message;
    }
    return status;
}

int Start(Client *client) {
    // The ritual takes nextXid by pointer, so later Exchange calls continue from whatever
    // transaction ID it left.
    int status = netsync::DesktopRitual(&client->link, &client->nextXid);
    return status == 0 ? 0 : LinkFailed(client, status, "the connection ritual");
}

int Exchange(Client *client, const Request &request, Response *response) {
    const std::string name = FunctionText(request.function);
    client->dlpError = 0;
    // After a failure that is not a transport one, such as a wrong XID or a malformed answer,
    // EndOfSync is still sent; every other request after any failure just returns the stored
    // failure.
    const bool ending = request.function == kEndOfSync && !TransportFailure(client->failure);
    if (client->failure != 0 && !ending) return client->failure;
    std::vector<uint8_t> payload;
    // An encoding failure or an oversized payload sets only the message, not failure, so the
    // session is not ended by it.
    if (EncodeRequest(request, &payload) != 0 || payload.size() > netsync::kMaxPayload) {
        client->message = "cannot encode " + name;
        return netsync::kErrBadRequest;
    }
    // The XID advances before sending, so even a request whose send fails uses up its ID.
    const uint8_t xid = client->nextXid;
    client->nextXid = netsync::NextXid(xid);
    int status = netsync::WriteDatagram(&client->link, xid, payload);
    if (status != 0) return LinkFailed(client, status, "sending " + name);
    netsync::Datagram in;
    status = netsync::ReadDatagram(&client->link, &in);
    if (status != 0) return LinkFailed(client, status, "waiting for the answer to " + name);
    // Checks go XID, then decoding, then function; each mismatch ends the session through
    // EndSession.
    if (in.xid != xid)
        return EndSession(client, netsync::kErrWrongXid,
                          "the device answered " + name + " (transaction " + Hex(xid) +
                              ") with transaction " + Hex(in.xid));
    std::string problem;
    if (DecodeResponse(in.payload.data(), in.payload.size(), response, &problem) != 0)
        return EndSession(client, netsync::kErrMalformed,
                          "the device's answer to " + name + " is malformed: " + problem);
    if (response->function != request.function)
        return EndSession(
            client, netsync::kErrWrongFunction,
            "the device answered " + name + " as if it were " + FunctionText(response->function));
    // A DLP error ends only this request: dlpError keeps the code and kErrDlp is returned, but
    // failure stays unset so later requests still go out.
    client->dlpError = response->error;
    if (response->error == 0) return 0;
    const char *meaning = ErrorName(response->error);
    client->message = "the device answered " + name + " with error " + Hex(response->error) + " (" +
                      (meaning != nullptr ? meaning : "unknown") + ")";
    return netsync::kErrDlp;
}

}  // namespace dlp
