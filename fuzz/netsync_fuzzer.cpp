// What a device sends, arbitrary: the bytes go through a real socket into
// the NetSync datagram reader, and each datagram into the DLP decoders, as
// a response (the desktop's side) and as a request (the simulator's). The
// reader ends only as a closed, oversized or unknown stream may end it, and
// never hands out more than arrived; a decoded message lies inside its
// datagram, encodes back no larger (smallest forms) and decodes again the
// same; a refused one leaves its target alone; a typed result or request
// that unpacks packs back and unpacks again to the same bytes.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dlp.h"
#include "netsync.h"
#include "rules.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool SameArguments(const std::vector<dlp::Argument> &a, const std::vector<dlp::Argument> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].data != b[i].data) return false;
    return true;
}

size_t ArgumentBytes(const std::vector<dlp::Argument> &args) {
    size_t total = 0;
    for (const dlp::Argument &arg : args) total += 2 + arg.data.size();
    return total;
}

// Packed again after a round trip, a typed message must come out the same.
template <class T, class Message, class PackFn, class UnpackFn>
void CheckTyped(const Message &decoded, PackFn pack, UnpackFn unpack) {
    T typed;
    if (unpack(decoded, &typed) != 0) return;
    Message once, twice;
    const int status = pack(typed, &once);
    // A name that arrived without its NUL fills its whole count and cannot go back.
    if (status == netsync::kErrBadRequest) return;
    FUZZ_CHECK(status == 0, "an unpacked message does not pack: " + std::to_string(status));
    T again;
    FUZZ_CHECK(unpack(once, &again) == 0, "a packed message does not unpack");
    FUZZ_CHECK(pack(again, &twice) == 0 && SameArguments(once.args, twice.args),
               "a typed message changes through a round trip");
}

void CheckResponse(const Bytes &payload) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[payload.size()]);
    if (!payload.empty()) std::memcpy(exact.get(), payload.data(), payload.size());
    dlp::Response response;
    response.function = 0xEE;
    const int status = dlp::DecodeResponse(exact.get(), payload.size(), &response);
    if (status != 0) {
        FUZZ_CHECK(status == netsync::kErrMalformed, "status " + std::to_string(status));
        FUZZ_CHECK(response.function == 0xEE, "a refused response changed its target");
        return;
    }
    FUZZ_CHECK(response.function == (payload[0] & 0x7F) &&
                   response.error == (payload[2] << 8 | payload[3]),
               "function or error differ from the datagram's");
    FUZZ_CHECK(response.error == 0 || response.args.empty(), "an error response with arguments");
    FUZZ_CHECK(4 + ArgumentBytes(response.args) <= payload.size(),
               "arguments larger than their datagram");
    Bytes encoded;
    FUZZ_CHECK(dlp::EncodeResponse(response, &encoded) == 0, "a decoded response does not encode");
    if (response.error == 0)
        FUZZ_CHECK(encoded.size() <= payload.size(), "encoded larger than received");
    dlp::Response again;
    FUZZ_CHECK(dlp::DecodeResponse(encoded.data(), encoded.size(), &again) == 0 &&
                   again.function == response.function && again.error == response.error &&
                   SameArguments(again.args, response.args),
               "a response changes through encoding");
    dlp::VisitTyped(response.function, [&response](auto request) {
        using Result = typename decltype(request)::Result;
        CheckTyped<Result>(
            response, [](const Result &r, dlp::Response *out) { return dlp::PackResult(r, out); },
            [](const dlp::Response &in, Result *out) { return dlp::UnpackResult(in, out); });
    });
}

void CheckRequest(const Bytes &payload) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[payload.size()]);
    if (!payload.empty()) std::memcpy(exact.get(), payload.data(), payload.size());
    dlp::Request request;
    request.function = 0xEE;
    const int status = dlp::DecodeRequest(exact.get(), payload.size(), &request);
    if (status != 0) {
        FUZZ_CHECK(status == netsync::kErrMalformed && request.function == 0xEE,
                   "a refused request");
        return;
    }
    FUZZ_CHECK(2 + ArgumentBytes(request.args) <= payload.size(),
               "arguments larger than their datagram");
    dlp::VisitTyped(request.function, [&request](auto typed) {
        using Request = decltype(typed);
        CheckTyped<Request>(
            request, [](const Request &r, dlp::Request *out) { return dlp::Pack(r, out); },
            [](const dlp::Request &in, Request *out) { return dlp::Unpack(in, out); });
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
    // The whole input, then the end of the stream: inputs are far smaller
    // than the socket's buffer.
    const bool written =
        size == 0 || send(fds[1], data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
    close(fds[1]);
    if (written) {
        netsync::Link link;
        link.fd = fds[0];
        for (bool first = true;; first = false) {
            netsync::Datagram datagram;
            const int status = first ? netsync::ReadFirstDatagram(&link, &datagram)
                                     : netsync::ReadDatagram(&link, &datagram);
            if (status != 0) {
                FUZZ_CHECK(status == netsync::kErrDisconnected || status == netsync::kErrOversize ||
                               status == netsync::kErrBadDatagram,
                           "the reader ended with " + std::to_string(status) + ": " + link.problem);
                break;
            }
            FUZZ_CHECK(datagram.payload.size() <= size, "a datagram larger than the input");
            CheckResponse(datagram.payload);
            CheckRequest(datagram.payload);
        }
    }
    close(fds[0]);
    return 0;
}
