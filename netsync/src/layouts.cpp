// The typed layouts of the DLP functions a HotSync needs. Each argument's
// fields are listed once, in a template that reads them (fields::In) or
// writes them (fields::Out); most messages carry one argument 0x20, and the
// few with alternatives or optional arguments say so below.
#include <type_traits>
#include <utility>

#include "dlp.h"
#include "fields.h"
#include "netsync.h"

namespace dlp {

namespace {

using fields::In;
using fields::Of;
using fields::Out;

// The fixed part of a ReadDBList or FindDB database entry, its size byte included.
constexpr size_t kDbInfoFixedSize = 44;

template <class IO>
void Fields(IO &io, Of<IO, ReadSysInfoRequest> &t) {
    io.U16(t.dlpMajor);
    io.U16(t.dlpMinor);
}

template <class IO>
void Fields(IO &io, Of<IO, SysInfo> &t) {
    io.U32(t.romVersion);
    io.U32(t.locale);
    io.Reserved();
    // On reading, k stays 0 until io.U8 fills it from the argument; on writing it is the product
    // ID's length, and Count marks the Out failed for a length over 255, so Put returns
    // kErrBadRequest.
    uint8_t k = 0;
    if constexpr (!IO::kReading) k = io.template Count<uint8_t>(t.productId.size());
    io.U8(k);
    io.Bytes(t.productId, k);
}

// The optional second argument (0x21) of SysInfo: four 16-bit versions and the 32-bit maximum
// record size, 12 bytes in all.
template <class IO>
void Versions(IO &io, Of<IO, SysInfo> &t) {
    io.U16(t.dlpMajor);
    io.U16(t.dlpMinor);
    io.U16(t.compatMajor);
    io.U16(t.compatMinor);
    io.U32(t.maxRecordSize);
}

// A name's count byte includes its NUL; an empty name has none.
template <class IO>
uint8_t NameCount(IO &io, const std::string &name) {
    // When reading, the count comes from the argument through io.U8, so 0 is only a starting
    // value; when writing, a name of 3 characters gives 4, and an empty name gives 0, for which
    // Out::Text writes nothing.
    if constexpr (IO::kReading) return 0;
    else return io.template Count<uint8_t>(name.empty() ? 0 : name.size() + 1);
}

template <class IO>
void Fields(IO &io, Of<IO, UserInfo> &t) {
    io.U32(t.userId);
    io.U32(t.viewerId);
    io.U32(t.lastSyncPc);
    io.Date(t.lastGoodSync);
    io.Date(t.lastSync);
    // Both counts come before both texts, so each of n and p holds its count before Text and Bytes
    // use it; p is the password's plain length, with no NUL.
    uint8_t n = NameCount(io, t.name), p = 0;
    if constexpr (!IO::kReading) p = io.template Count<uint8_t>(t.password.size());
    io.U8(n);
    io.U8(p);
    // In::Text takes n bytes and ends the name at the first NUL inside them; Out::Text writes the
    // name and its NUL only when n is not 0, which matches the n + 1 of NameCount.
    io.Text(t.name, n);
    io.Bytes(t.password, p);
}

// Like UserInfo but with a single date, a modify byte before the name count, and no password.
template <class IO>
void Fields(IO &io, Of<IO, WriteUserInfoRequest> &t) {
    io.U32(t.userId);
    io.U32(t.viewerId);
    io.U32(t.lastSyncPc);
    io.Date(t.lastSync);
    io.U8(t.modify);
    uint8_t n = NameCount(io, t.name);
    io.U8(n);
    io.Text(t.name, n);
}

template <class IO>
void Fields(IO &io, Of<IO, DbHandle> &t) {
    io.U8(t.db);
}

// The name runs to its NUL, and Get then needs the argument to end right there: any byte after the
// NUL makes the read malformed.
template <class IO>
void Fields(IO &io, Of<IO, OpenDbRequest> &t) {
    io.U8(t.card);
    io.U8(t.mode);
    io.CString(t.name);
}

template <class IO>
void Fields(IO &io, Of<IO, CreateDbRequest> &t) {
    io.U32(t.creator);
    io.U32(t.type);
    io.U8(t.card);
    io.Reserved();
    io.U16(t.flags);
    io.U16(t.version);
    io.CString(t.name);
}

template <class IO>
void Fields(IO &io, Of<IO, DeleteDbRequest> &t) {
    io.U8(t.card);
    io.Reserved();
    io.CString(t.name);
}

// The entry steps by its size byte: the name, its NUL and a pad byte to an
// even size, or whatever a device puts there.
template <class IO>
void Fields(IO &io, Of<IO, DbInfo> &t) {
    // Reading fills size from the argument; writing computes it. The fixed part is the size byte,
    // miscFlags, flags, type, creator, version, the modification number, three 8-byte dates and
    // the index, 44 bytes; a 5-character name gives 44 + 5 + 2 = 51, rounded down to 50, and a
    // name over 209 characters makes the count exceed 255 and fail.
    uint8_t size = 0;
    if constexpr (!IO::kReading)
        size = io.template Count<uint8_t>((kDbInfoFixedSize + t.name.size() + 2) & ~size_t{1});
    io.U8(size);
    auto fill = [&t](auto &part) {
        part.U8(t.miscFlags);
        part.U16(t.flags);
        part.U32(t.type);
        part.U32(t.creator);
        part.U16(t.version);
        part.U32(t.modificationNumber);
        part.Date(t.created);
        part.Date(t.modified);
        part.Date(t.backedUp);
        part.U16(t.index);
        part.CString(t.name);
    };
    // The fields are read from their own In over the size - 1 bytes after the size byte, so a pad
    // byte or anything else the device adds inside the entry is passed over with it, while a field
    // that runs past the entry fails the outer read; a size byte of 0 fails outright.
    if constexpr (IO::kReading) {
        In part = io.Part(size < 1 ? 0 : size - 1u);
        if (size < 1) io.Fail();
        fill(part);
        if (!part.Ok()) io.Fail();
    } else {
        // start is the offset of the size byte just written; after the fields, zeros are added
        // until the entry spans size bytes, e.g. a 4-character name gives 44 + 4 + 1 = 49 bytes
        // and one pad byte to reach 50.
        const size_t start = io.Size() - 1;
        fill(io);
        while (io.Size() - start < size) io.U8(0);
    }
}

template <class IO>
void Fields(IO &io, Of<IO, FoundDb> &t) {
    io.U8(t.card);
    io.Reserved();
    io.U32(t.localId);
    io.U32(t.openRef);
    // The database entry follows with its own size byte, so Fields for DbInfo bounds it as for
    // ReadDBList.
    Fields<IO>(io, t.info);
}

// The six sizes, 24 bytes, make argument 0x21 of a FoundDb; the header fields go in argument 0x20.
template <class IO>
void Sizes(IO &io, Of<IO, FoundDb> &t) {
    for (auto *v : {&t.records, &t.totalBytes, &t.dataBytes, &t.appInfoSize, &t.sortInfoSize,
                    &t.maxRecordSize})
        io.U32(*v);
}

// The request templates of dlp.h, told apart by these traits since a
// template's own parameters cannot be deduced through Of.
template <class T>
struct IsDbRequest : std::false_type {};
template <uint8_t F, class R>
struct IsDbRequest<DbRequest<F, R>> : std::true_type {};
template <class T>
struct IsReadBlock : std::false_type {};
template <uint8_t F>
struct IsReadBlock<ReadBlockRequest<F>> : std::true_type {};
template <class T>
struct IsWriteBlock : std::false_type {};
template <uint8_t F>
struct IsWriteBlock<WriteBlockRequest<F>> : std::true_type {};
// Const is stripped because a write passes const T; the overload exists only when the trait holds,
// through the defaulted int parameter.
template <template <class> class Is, class T>
using If = std::enable_if_t<Is<std::remove_const_t<T>>::value, int>;

template <class IO, class T, If<IsDbRequest, T> = 0>
void Fields(IO &io, T &t) {
    io.U8(t.db);
}

template <class IO>
void Fields(IO &io, Of<IO, RecordCount> &t) {
    io.U16(t.records);
}

// Ten fixed bytes, then every byte left in the argument becomes the data; t.size travels as a
// field of its own.
template <class IO>
void Fields(IO &io, Of<IO, Record> &t) {
    io.U32(t.id);
    io.U16(t.index);
    io.U16(t.size);
    io.U8(t.attributes);
    io.U8(t.category);
    io.Rest(t.data);
}

// The same request read by ID (argument 0x20, 10 bytes) or by index (argument 0x21, 8 bytes); the
// argument ID alone tells them apart.
template <class IO>
void ById(IO &io, Of<IO, ReadRecordRequest> &t) {
    io.U8(t.db);
    io.Reserved();
    io.U32(t.id);
    io.U16(t.offset);
    io.U16(t.maxLength);
}

template <class IO>
void ByIndex(IO &io, Of<IO, ReadRecordRequest> &t) {
    io.U8(t.db);
    io.Reserved();
    io.U16(t.index);
    io.U16(t.offset);
    io.U16(t.maxLength);
}

template <class IO>
void Fields(IO &io, Of<IO, WriteRecordRequest> &t) {
    io.U8(t.db);
    io.U8(t.flags);
    io.U32(t.id);
    io.U8(t.attributes);
    io.U8(t.category);
    io.Rest(t.data);
}

template <class IO>
void Fields(IO &io, Of<IO, RecordId> &t) {
    io.U32(t.id);
}

template <class IO>
void Fields(IO &io, Of<IO, DeleteRecordRequest> &t) {
    io.U8(t.db);
    io.U8(t.flags);
    io.U32(t.id);
}

// The 16-bit size, then the rest of the argument as data.
template <class IO>
void Fields(IO &io, Of<IO, Block> &t) {
    io.U16(t.size);
    io.Rest(t.data);
}

template <class IO, class T, If<IsReadBlock, T> = 0>
void Fields(IO &io, T &t) {
    io.U8(t.db);
    io.Reserved();
    io.U16(t.offset);
    io.U16(t.maxLength);
}

// Unlike Block, the data length is the size field: writing fails past 65535 bytes, reading fails
// if fewer bytes remain, and Get's Done check fails if more do.
template <class IO, class T, If<IsWriteBlock, T> = 0>
void Fields(IO &io, T &t) {
    io.U8(t.db);
    io.Reserved();
    uint16_t size = 0;
    if constexpr (!IO::kReading) size = io.template Count<uint16_t>(t.data.size());
    io.U16(size);
    io.Bytes(t.data, size);
}

template <class IO>
void Fields(IO &io, Of<IO, ReadRecordIdListRequest> &t) {
    io.U8(t.db);
    io.U8(t.flags);
    io.U16(t.start);
    io.U16(t.maxCount);
}

template <class IO>
void Fields(IO &io, Of<IO, RecordIdList> &t) {
    // On writing, more than 65535 IDs fail the Out; on reading, count comes from the argument.
    uint16_t count = 0;
    if constexpr (!IO::kReading) count = io.template Count<uint16_t>(t.ids.size());
    io.U16(count);
    if constexpr (IO::kReading) {
        // Each ID takes 4 bytes: a count past them fails before any allocation.
        if (io.Left() / 4 < count) return io.Fail();
        t.ids.resize(count);
    }
    for (size_t i = 0; i < count; ++i) io.U32(t.ids[i]);
}

template <class IO>
void Fields(IO &io, Of<IO, WriteResourceRequest> &t) {
    io.U8(t.db);
    io.Reserved();
    io.U32(t.type);
    io.U16(t.id);
    uint16_t size = 0;
    if constexpr (!IO::kReading) size = io.template Count<uint16_t>(t.data.size());
    io.U16(size);
    io.Bytes(t.data, size);
}

template <class IO>
void Fields(IO &io, Of<IO, AddSyncLogEntryRequest> &t) {
    io.CString(t.text);
}

template <class IO>
void Fields(IO &io, Of<IO, EndOfSyncRequest> &t) {
    io.U16(t.code);
}

// ---- One argument through a layout, each way.

template <class T, class Layout>
int Put(uint8_t id, const T &t, std::vector<Argument> *args, Layout layout) {
    // A failed layout leaves args untouched, since the argument is appended only once every field
    // was encoded; any failure becomes kErrBadRequest.
    Argument arg;
    arg.id = id;
    Out out(&arg.data);
    layout(out, t);
    if (!out.Ok()) return netsync::kErrBadRequest;
    args->push_back(std::move(arg));
    return 0;
}

// Success needs every field to fit and every byte to be used, so one byte too many is as malformed
// as one too few.
template <class T, class Layout>
int Get(const Argument &arg, T *t, Layout layout) {
    In in(arg.data);
    layout(in, *t);
    return in.Done() ? 0 : netsync::kErrMalformed;
}

template <class T>
int GetRequired(const std::vector<Argument> &args, T *t) {
    // Argument 0x20 must be present; any other arguments beside it are not looked at.
    const Argument *arg = FindArgument(args, kFirstArgument);
    if (arg == nullptr) return netsync::kErrMalformed;
    return Get(*arg, t, [](In &in, T &v) { Fields<In>(in, v); });
}

// ---- The arguments of a whole message: argument 0x20 with the fields,
// unless a message says otherwise below.

template <class T>
constexpr bool kNoArguments =
    std::is_same_v<T, NoResult> || std::is_same_v<T, ReadUserInfoRequest> ||
    std::is_same_v<T, OpenConduitRequest>;

// The types of kNoArguments put nothing; every other type goes through its Fields as argument
// 0x20, unless a plain overload below matches it, which overload resolution prefers to this
// template.
template <class T>
int PutArgs(const T &t, std::vector<Argument> *args) {
    if constexpr (kNoArguments<T>) return 0;
    else return Put(kFirstArgument, t, args, [](Out &out, const T &v) { Fields<Out>(out, v); });
}

template <class T>
int GetArgs(const std::vector<Argument> &args, T *t) {
    if constexpr (kNoArguments<T>) return 0;
    else return GetRequired(args, t);
}

int PutArgs(const SysInfo &t, std::vector<Argument> *args) {
    int status =
        Put(kFirstArgument, t, args, [](Out &out, const SysInfo &v) { Fields<Out>(out, v); });
    // Argument 0x21 follows only when hasVersions is set, and never after a failed 0x20.
    if (status != 0 || !t.hasVersions) return status;
    return Put(kFirstArgument + 1, t, args,
               [](Out &out, const SysInfo &v) { Versions<Out>(out, v); });
}

int GetArgs(const std::vector<Argument> &args, SysInfo *t) {
    int status = GetRequired(args, t);
    const Argument *versions = FindArgument(args, kFirstArgument + 1);
    // A missing 0x21 is no error: hasVersions then keeps its value from the freshly made SysInfo.
    if (status != 0 || versions == nullptr) return status;
    t->hasVersions = true;
    return Get(*versions, t, [](In &in, SysInfo &v) { Versions<In>(in, v); });
}

// Close one (0x20), or all: argument 0x21 without data, or no argument at
// all as pilot-link sends it.
int PutArgs(const CloseDbRequest &t, std::vector<Argument> *args) {
    if (t.all) {
        args->push_back(Argument{kFirstArgument + 1, {}});
        return 0;
    }
    return Put(kFirstArgument, t, args, [](Out &out, const CloseDbRequest &v) { out.U8(v.db); });
}

// With 0x20 a single handle is closed; without it the request means all, accepted only if 0x21 is
// present or there are no arguments at all, so a message holding only, say, 0x22 is malformed.
int GetArgs(const std::vector<Argument> &args, CloseDbRequest *t) {
    const Argument *one = FindArgument(args, kFirstArgument);
    t->all = one == nullptr;
    if (one == nullptr)
        return FindArgument(args, kFirstArgument + 1) != nullptr || args.empty()
                   ? 0
                   : netsync::kErrMalformed;
    return Get(*one, t, [](In &in, CloseDbRequest &v) { in.U8(v.db); });
}

template <class IO>
void ByName(IO &io, Of<IO, FindDbRequest> &t) {
    io.U8(t.options);
    io.U8(t.card);
    io.CString(t.name);
}

template <class IO>
void ByHandle(IO &io, Of<IO, FindDbRequest> &t) {
    io.U8(t.options);
    io.U8(t.db);
}

// byHandle chooses argument 0x21 with options and handle; otherwise argument 0x20 with options,
// card and name.
int PutArgs(const FindDbRequest &t, std::vector<Argument> *args) {
    if (t.byHandle)
        return Put(kFirstArgument + 1, t, args,
                   [](Out &out, const FindDbRequest &v) { ByHandle<Out>(out, v); });
    return Put(kFirstArgument, t, args,
               [](Out &out, const FindDbRequest &v) { ByName<Out>(out, v); });
}

int GetArgs(const std::vector<Argument> &args, FindDbRequest *t) {
    // When both arguments are present, 0x20 wins and the lookup is by name.
    if (const Argument *arg = FindArgument(args, kFirstArgument))
        return Get(*arg, t, [](In &in, FindDbRequest &v) { ByName<In>(in, v); });
    const Argument *arg = FindArgument(args, kFirstArgument + 1);
    if (arg == nullptr) return netsync::kErrMalformed;
    t->byHandle = true;
    return Get(*arg, t, [](In &in, FindDbRequest &v) { ByHandle<In>(in, v); });
}

// The header (0x20) and the sizes (0x21) each come when asked for.
int PutArgs(const FoundDb &t, std::vector<Argument> *args) {
    // With neither hasInfo nor hasSizes set no argument is added and the result is still 0.
    int status = 0;
    if (t.hasInfo)
        status =
            Put(kFirstArgument, t, args, [](Out &out, const FoundDb &v) { Fields<Out>(out, v); });
    if (status == 0 && t.hasSizes)
        status = Put(kFirstArgument + 1, t, args,
                     [](Out &out, const FoundDb &v) { Sizes<Out>(out, v); });
    return status;
}

int GetArgs(const std::vector<Argument> &args, FoundDb *t) {
    const Argument *info = FindArgument(args, kFirstArgument);
    const Argument *sizes = FindArgument(args, kFirstArgument + 1);
    // The flags record which arguments came; a message with neither is accepted with both flags
    // false.
    t->hasInfo = info != nullptr;
    t->hasSizes = sizes != nullptr;
    int status = 0;
    if (info != nullptr) status = Get(*info, t, [](In &in, FoundDb &v) { Fields<In>(in, v); });
    if (status == 0 && sizes != nullptr)
        status = Get(*sizes, t, [](In &in, FoundDb &v) { Sizes<In>(in, v); });
    return status;
}

int PutArgs(const ReadRecordRequest &t, std::vector<Argument> *args) {
    if (t.byIndex)
        return Put(kFirstArgument + 1, t, args,
                   [](Out &out, const ReadRecordRequest &v) { ByIndex<Out>(out, v); });
    return Put(kFirstArgument, t, args,
               [](Out &out, const ReadRecordRequest &v) { ById<Out>(out, v); });
}

int GetArgs(const std::vector<Argument> &args, ReadRecordRequest *t) {
    if (const Argument *arg = FindArgument(args, kFirstArgument))
        return Get(*arg, t, [](In &in, ReadRecordRequest &v) { ById<In>(in, v); });
    const Argument *arg = FindArgument(args, kFirstArgument + 1);
    if (arg == nullptr) return netsync::kErrMalformed;
    t->byIndex = true;
    return Get(*arg, t, [](In &in, ReadRecordRequest &v) { ByIndex<In>(in, v); });
}

}  // namespace

template <class T>
int Pack(const T &in, Request *out) {
    // out is changed only on success: function and args are set together after all arguments were
    // encoded.
    std::vector<Argument> args;
    int status = PutArgs(in, &args);
    if (status != 0) return status;
    out->function = T::kFunction;
    out->args = std::move(args);
    return 0;
}

template <class T>
int Unpack(const Request &in, T *out) {
    // The function is checked before any argument is read, and decoding goes into a fresh T, so
    // *out keeps its value on any failure.
    if (in.function != T::kFunction) return netsync::kErrWrongFunction;
    T t;
    int status = GetArgs(in.args, &t);
    if (status == 0) *out = std::move(t);
    return status;
}

template <class T>
int PackResult(const T &in, Response *out) {
    // Only the arguments of the Response are set; a result carries no function of its own here.
    std::vector<Argument> args;
    int status = PutArgs(in, &args);
    if (status == 0) out->args = std::move(args);
    return status;
}

template <class T>
int UnpackResult(const Response &in, T *out) {
    // No function check is made for a result; a failed decode leaves *out as it was.
    T t;
    int status = GetArgs(in.args, &t);
    if (status == 0) *out = std::move(t);
    return status;
}

// Every request type (dlp.h) and result type, each instantiated both ways.
#define DLP_RESULT_TYPES(X)                                                                    \
    X(NoResult) X(SysInfo) X(UserInfo) X(DbHandle) X(FoundDb) X(RecordCount) X(Record) X(RecordId) \
    X(Block) X(RecordIdList)

// Explicit instantiations for every request and result type, so the templates defined in this file
// can be linked from other translation units.
#define DLP_INSTANTIATE_REQUEST(T)              \
    template int Pack<T>(const T &, Request *); \
    template int Unpack<T>(const Request &, T *);
#define DLP_INSTANTIATE_RESULT(T)                      \
    template int PackResult<T>(const T &, Response *); \
    template int UnpackResult<T>(const Response &, T *);
DLP_REQUEST_TYPES(DLP_INSTANTIATE_REQUEST)
DLP_RESULT_TYPES(DLP_INSTANTIATE_RESULT)

}  // namespace dlp
