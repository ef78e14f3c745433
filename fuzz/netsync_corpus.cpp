// Writes the netsync fuzz target's seed corpus from the codec's own typed
// encodes: a datagram stream per file, responses and requests of every
// typed layout, some with a tickle or a bare first packet in front.
// Usage: netsync_corpus FOLDER (fuzz/corpus/netsync)
#include <cstdio>
#include <string>
#include <vector>

#include "dlp.h"
#include "netsync.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds one datagram as a stream carries it: PutHeader fills the first netsync::kHeaderSize bytes
// with the type, transaction ID and payload length, and the payload follows unchanged.
Bytes Datagram(uint8_t type, uint8_t xid, const Bytes &payload) {
    Bytes bytes(netsync::kHeaderSize);
    netsync::PutHeader(type, xid, static_cast<uint32_t>(payload.size()), bytes.data());
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

// Encodes a typed result as the reply to Request; the request object only picks the function and
// result type. PackResult fills the generic response, EncodeResponse turns it into bytes, and the
// bytes go out as a data datagram with transaction ID 3. On a failed encode the message goes to
// stderr but the datagram is still returned, with whatever payload the encoder left.
template <class Request>
Bytes Answer(const Request &, const typename Request::Result &result, uint16_t error = 0) {
    dlp::Response response;
    response.function = Request::kFunction;
    response.error = error;
    Bytes payload;
    if (dlp::PackResult(result, &response) != 0 || dlp::EncodeResponse(response, &payload) != 0)
        std::fprintf(stderr, "netsync_corpus: cannot encode a response\n");
    return Datagram(netsync::kDatagramData, 3, payload);
}

// The request side of Answer: Pack builds the generic request and EncodeRequest its bytes, again
// in a data datagram with transaction ID 3.
template <class Request>
Bytes Ask(const Request &request) {
    dlp::Request packed;
    Bytes payload;
    if (dlp::Pack(request, &packed) != 0 || dlp::EncodeRequest(packed, &payload) != 0)
        std::fprintf(stderr, "netsync_corpus: cannot encode a request\n");
    return Datagram(netsync::kDatagramData, 3, payload);
}

// Concatenates the parts in order, so one seed file holds several datagrams back to back as a
// single stream.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// fclose is checked as well as fwrite, since buffered bytes may only reach the file at close;
// either failure is reported through perror with the path.
bool Write(const std::string &folder, const std::string &name, const Bytes &bytes) {
    const std::string path = folder + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    bool ok = f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f != nullptr && std::fclose(f) != 0) ok = false;
    if (!ok) std::perror(path.c_str());
    return ok;
}

}  // namespace

// Each seed becomes one file named by its label inside FOLDER; the folder must already exist, as
// Write only opens files in it.
int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: netsync_corpus FOLDER\n");
        return 2;
    }
    dlp::SysInfo sys;
    sys.romVersion = 0x05403017;
    sys.productId = {1, 0, 0, 0};
    sys.hasVersions = true;
    sys.dlpMajor = 1;
    sys.dlpMinor = 2;
    sys.maxRecordSize = 0xFFE1;
    dlp::UserInfo user;
    user.name = "Ada Lovelace";
    user.lastSync = dlp::DateFromPalmSeconds(3034672496u);
    dlp::FoundDb found;
    found.hasInfo = found.hasSizes = true;
    found.info.name = "LenfolDB";
    found.info.type = dlp::Code("DATA");
    found.records = 32;
    dlp::Record record{0x457001, 0, 5, dlp::kAttrDirty, 3, {'N', 'i', 'k', 'o', 'n'}};
    dlp::Block block{4, {'c', 'a', 't', 's'}};
    dlp::ReadRecordRequest byIndex;
    byIndex.byIndex = true;
    byIndex.db = 1;
    // A tickle datagram carries no payload; the bare bytes below are placed in front of a normal
    // answer in the bare-first seed.
    const Bytes tickle = Datagram(netsync::kDatagramTickle, 0xFF, {});
    Bytes bare = {0x90, 0x01, 0,    0,    0, 0, 0, 0, 0x00, 0x20, 0,
                  0,    0,    0x08, 0x02, 0, 0, 0, 0, 0,    0,    0};

    // One seed per typed response layout, plus a not-found error reply, a stream of requests, and
    // streams mixing tickles or the bare bytes with answers.
    const std::pair<const char *, Bytes> seeds[] = {
        {"sysinfo", Answer(dlp::ReadSysInfoRequest{}, sys)},
        {"userinfo", Answer(dlp::ReadUserInfoRequest{}, user)},
        {"opendb", Answer(dlp::OpenDbRequest{}, dlp::DbHandle{1})},
        {"opendb-not-found", Answer(dlp::OpenDbRequest{}, dlp::DbHandle{}, dlp::kErrNotFound)},
        {"finddb", Answer(dlp::FindDbRequest{}, found)},
        {"record-count", Answer(dlp::ReadOpenDbInfoRequest{}, dlp::RecordCount{32})},
        {"record", Answer(byIndex, record)},
        {"record-id", Answer(dlp::WriteRecordRequest{}, dlp::RecordId{0x457002})},
        {"appblock", Answer(dlp::ReadAppBlockRequest{}, block)},
        {"id-list", Answer(dlp::ReadRecordIdListRequest{}, dlp::RecordIdList{{1, 2, 0x457001}})},
        {"end", Answer(dlp::EndOfSyncRequest{}, dlp::NoResult{})},
        {"requests", Join({Ask(dlp::OpenDbRequest{0, dlp::kModeRead, "LenfolDB"}), Ask(byIndex),
                           Ask(dlp::WriteRecordRequest{1, dlp::kWriteRecordFlags, 0, 0, 2, {'x'}}),
                           Ask(dlp::CloseDbRequest{0, true}), Ask(dlp::EndOfSyncRequest{2})})},
        {"tickles-between",
         Join({tickle, Answer(dlp::ReadSysInfoRequest{}, sys), tickle, Answer(byIndex, record)})},
        {"bare-first", Join({bare, Answer(dlp::ReadUserInfoRequest{}, user)})},
    };
    bool ok = true;
    // Write runs before the && so every seed is still attempted after an earlier one fails; any
    // failure makes the exit status 1.
    for (const auto &[name, bytes] : seeds) ok = Write(argv[1], name, bytes) && ok;
    return ok ? 0 : 1;
}
