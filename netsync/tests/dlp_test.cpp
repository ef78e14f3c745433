// The DLP codec at its edges: the argument forms around their limits, the
// long form as either source lays it out, messages cut or overrun anywhere
// (decoded from exact-size heap blocks, so a read past one is caught), and
// the typed layouts refusing arguments that do not hold their fields.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string.h>

#include "dlp.h"
#include "netsync.h"
#include "support.h"

namespace {

// Copies the payload into a heap block of exactly its size before decoding, so any read past the
// end leaves the block. The copy is skipped for an empty payload, whose data() may be null, and
// the decoder then gets a zero length.
int Decode(const Bytes &payload, dlp::Response *response, std::string *problem = nullptr) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[payload.size()]);
    if (!payload.empty()) memcpy(exact.get(), payload.data(), payload.size());
    return dlp::DecodeResponse(exact.get(), payload.size(), response, problem);
}

// One case: how many data bytes the single argument carries, and the argument header expected in
// front of them.
struct Form {
    size_t size;
    const char *header; /* the argument header, hex */
};

class ArgumentFormTest : public ::testing::TestWithParam<Form> {};

TEST_P(ArgumentFormTest, TakesTheSmallestFormAndReadsItBack) {
    const Form form = GetParam();
    dlp::Request request;
    request.function = dlp::kWriteRecord;
    // Argument 0x20 with form.size bytes of 0xA5; only the size decides which header form the
    // encoder picks.
    request.args.push_back({0x20, Bytes(form.size, 0xA5)});
    Bytes payload;
    ASSERT_EQ(0, dlp::EncodeRequest(request, &payload));
    const Bytes header = FromHex(form.header);
    // The payload has two bytes ahead of the arguments, then the header, then the data: for 256
    // bytes the four-byte header gives 2 + 4 + 256 = 262.
    ASSERT_EQ(2 + header.size() + form.size, payload.size());
    EXPECT_EQ(header, Bytes(payload.begin() + 2, payload.begin() + 2 + header.size()));
    dlp::Request back;
    ASSERT_EQ(0, dlp::DecodeRequest(payload.data(), payload.size(), &back));
    ASSERT_EQ(1u, back.args.size());
    EXPECT_EQ(request.args[0].data, back.args[0].data);
}

// Each pair straddles a boundary: 255 still takes the two-byte header and 256 the four-byte one;
// 65535 still takes four bytes and 65536 the six-byte one.
INSTANTIATE_TEST_SUITE_P(Sizes, ArgumentFormTest,
                         ::testing::Values(Form{0, "2000"}, Form{255, "20FF"},
                                           Form{256, "A0000100"}, Form{65535, "A000FFFF"},
                                           Form{65536, "600000010000"}));

TEST(DlpCodecTest, ReadsBothLongForms) {
    // The two payloads differ only in their argument header, yet both must give argument 0x20 with
    // the same three data bytes.
    for (const char *hex : {"A1010000600000000003414243", "A1010000C02000000003414243"}) {
        SCOPED_TRACE(hex);
        dlp::Response response;
        ASSERT_EQ(0, Decode(FromHex(hex), &response));
        ASSERT_EQ(1u, response.args.size());
        EXPECT_EQ(0x20, response.args[0].id);
        EXPECT_EQ(FromHex("414243"), response.args[0].data);
    }
    dlp::Response response;
    // One byte off from the second layout above, the header is not accepted and the whole response
    // is refused.
    EXPECT_EQ(netsync::kErrMalformed, Decode(FromHex("A1010000C12000000003414243"), &response));
}

// A ReadRecord answer with a second, short-form argument, cut at every byte.
TEST(DlpCodecTest, RefusesAResponseCutAnywhere) {
    const Bytes whole = FromHex(
        "A0020000200A00457001000000024000"
        "A1000003414243");
    dlp::Response response;
    ASSERT_EQ(0, Decode(whole, &response));
    // Every proper prefix, from zero bytes up to one short of the whole, must fail.
    for (size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE("cut to " + std::to_string(size) + " bytes");
        // A marker set before each cut decode; the check below proves that a refused response
        // leaves the function field as it was.
        response.function = 0x77;
        EXPECT_EQ(netsync::kErrMalformed,
                  Decode(Bytes(whole.begin(), whole.begin() + size), &response));
        EXPECT_EQ(0x77, response.function);
    }
}

TEST(DlpCodecTest, RefusesAnArgumentPastItsDatagramAndBytesAfterTheLast) {
    dlp::Response response;
    std::string problem;
    // The problem string carries both counts: the argument asks for 255 bytes while only 2 remain.
    EXPECT_EQ(netsync::kErrMalformed, Decode(FromHex("A001000020FF0102"), &response, &problem));
    EXPECT_EQ("argument 0x20 claims 255 bytes, 2 are left", problem);
    EXPECT_EQ(netsync::kErrMalformed, Decode(FromHex("A00100002001AA00"), &response, &problem));
    EXPECT_EQ("1 bytes after the last argument", problem);
    // Like the previous payload without its trailing byte but with a different first byte; it is
    // refused, and its problem text is not checked.
    EXPECT_EQ(netsync::kErrMalformed, Decode(FromHex("200100002001AA"), &response, &problem));
}

TEST(DlpCodecTest, LeavesTheArgumentsOfAnErrorResponseUnread) {
    dlp::Response response;
    // The bytes after the header begin like the argument above that claims 255 bytes; because the
    // error field is set, the decoder stops before them and reports no overrun.
    ASSERT_EQ(0, Decode(FromHex("9701000520FF"), &response));
    EXPECT_EQ(dlp::kOpenDB, response.function);
    EXPECT_EQ(dlp::kErrNotFound, response.error);
    EXPECT_TRUE(response.args.empty());
}

// A valid result, packed; then its argument damaged, which must fail to unpack.
template <class T>
void ExpectRefusedOnceDamaged(const T &valid, const char *what,
                              const std::function<void(Bytes *)> &damage) {
    SCOPED_TRACE(what);
    dlp::Response response;
    // Packing must yield at least one argument, since the damage below is applied to args[0].
    ASSERT_EQ(0, dlp::PackResult(valid, &response));
    T t;
    // The undamaged argument must unpack first, so the later failure is owed only to the damage.
    ASSERT_EQ(0, dlp::UnpackResult(response, &t));
    damage(&response.args[0].data);
    EXPECT_EQ(netsync::kErrMalformed, dlp::UnpackResult(response, &t));
}

TEST(DlpCodecTest, RefusesResultsThatDoNotHoldTheirFields) {
    ExpectRefusedOnceDamaged(dlp::RecordCount{3}, "a count one byte short",
                             [](Bytes *b) { b->pop_back(); });
    ExpectRefusedOnceDamaged(dlp::RecordCount{3}, "a byte left over",
                             [](Bytes *b) { b->push_back(0); });
    dlp::UserInfo user;
    user.name = "Ada";
    ExpectRefusedOnceDamaged(user, "a name count past the data", [](Bytes *b) { (*b)[28] = 9; });
    ExpectRefusedOnceDamaged(dlp::RecordIdList{{1, 2}}, "two IDs announced, one sent",
                             [](Bytes *b) { b->resize(b->size() - 4); });
    dlp::FoundDb found;
    found.hasInfo = true;
    found.info.name = "MemoDB";
    ExpectRefusedOnceDamaged(found, "an entry smaller than its fields",
                             [](Bytes *b) { (*b)[10] = 20; });
    // Dropping the last two bytes and lowering the byte at offset 10 by the same two keeps that
    // size in step with the data, so only the missing NUL is left to trip the check.
    ExpectRefusedOnceDamaged(found, "a name without its NUL", [](Bytes *b) {
        b->resize(b->size() - 2);
        (*b)[10] = static_cast<uint8_t>((*b)[10] - 2);
    });
    ExpectRefusedOnceDamaged(dlp::Record{}, "a record shorter than its header",
                             [](Bytes *b) { b->resize(7); });
    dlp::Response none;
    dlp::DbHandle handle;
    // A response with no arguments gives nothing to unpack a handle from.
    EXPECT_EQ(netsync::kErrMalformed, dlp::UnpackResult(none, &handle));
}

TEST(DlpCodecTest, RefusesRequestsItCannotEncodeOrThatDoNotMatch) {
    dlp::Request out;
    // An app block of 65536 bytes is refused at packing, before anything is encoded.
    EXPECT_EQ(netsync::kErrBadRequest, dlp::Pack(dlp::WriteAppBlockRequest{1, Bytes(65536)}, &out));
    EXPECT_EQ(netsync::kErrBadRequest,
              dlp::Pack(dlp::OpenDbRequest{0, dlp::kModeRead, std::string("a\0b", 3)}, &out));
    dlp::WriteUserInfoRequest user;
    user.name = std::string(255, 'x');
    EXPECT_EQ(netsync::kErrBadRequest, dlp::Pack(user, &out));
    ASSERT_EQ(0, dlp::Pack(dlp::OpenDbRequest{0, dlp::kModeRead, "MemoDB"}, &out));
    dlp::CreateDbRequest create;
    // The function byte is checked first: an OpenDB request does not unpack as CreateDB.
    EXPECT_EQ(netsync::kErrWrongFunction, dlp::Unpack(out, &create));
    out.args[0].data.pop_back();  // the name's NUL
    dlp::OpenDbRequest open;
    EXPECT_EQ(netsync::kErrMalformed, dlp::Unpack(out, &open));
    // A text argument with no bytes at all: not even room for its NUL.
    dlp::Request empty{dlp::kAddSyncLogEntry, {dlp::Argument{}}};
    dlp::AddSyncLogEntryRequest entry;
    EXPECT_EQ(netsync::kErrMalformed, dlp::Unpack(empty, &entry));
}

TEST(DlpCodecTest, ConvertsDatesToPalmSecondsAndBack) {
    struct Known {
        uint32_t seconds;
        dlp::Date date;
    };
    // 86399 is the last second of the first day; 0xFFFFFFFF, the largest unsigned 32-bit count,
    // lands in 2040.
    const Known known[] = {
        {2082844800u, {1970, 1, 1, 0, 0, 0, 0}},      // the Unix epoch
        {3034672496u, {2000, 2, 29, 12, 34, 56, 0}},  // a leap day
        {86399u, {1904, 1, 1, 23, 59, 59, 0}},
        {0xFFFFFFFFu, {2040, 2, 6, 6, 28, 15, 0}},
    };
    for (const Known &k : known) {
        SCOPED_TRACE(k.seconds);
        const dlp::Date d = dlp::DateFromPalmSeconds(k.seconds);
        EXPECT_EQ(k.date.year, d.year);
        EXPECT_EQ(k.date.month, d.month);
        EXPECT_EQ(k.date.day, d.day);
        // Time of day is compared as total seconds, so 12:34:56 counts as 45296.
        EXPECT_EQ(k.date.hour * 3600 + k.date.minute * 60 + k.date.second,
                  d.hour * 3600 + d.minute * 60 + d.second);
        EXPECT_EQ(k.seconds, dlp::PalmSecondsFromDate(k.date));
    }
    // Zero seconds does not come back as the start of 1904, as 86399 does, but with year 0.
    EXPECT_EQ(0, dlp::DateFromPalmSeconds(0).year);
    // A year-0 date goes to 0 whatever the other fields hold, here a day, hour and minute far out
    // of range.
    EXPECT_EQ(0u, dlp::PalmSecondsFromDate(dlp::Date{0, 3, 0xAD, 0x78, 0xAD, 0x78, 0}));
}

}  // namespace
