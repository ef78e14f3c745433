// Every text a field may hold comes back from its line as it went in, and
// the line stays one line of the fields it was given.
#include <gtest/gtest.h>

#include <algorithm>

#include "workshop/log_line.h"

namespace {

class LogLineText : public ::testing::TestWithParam<std::string> {};

size_t Count(const std::string &line, char c) {
    return static_cast<size_t>(std::count(line.begin(), line.end(), c));
}

TEST_P(LogLineText, LogLineReadsBackAsWritten) {
    const std::string encoded = workshop::EncodeLogLine(-1, GetParam());
    ASSERT_EQ(encoded.back(), '\n');
    EXPECT_EQ(Count(encoded, '\n'), 1u);
    EXPECT_EQ(Count(encoded, '\r'), 0u);
    EXPECT_EQ(Count(encoded, '\t'), 1u);
    std::string activity;
    std::string text;
    ASSERT_TRUE(workshop::DecodeLogLine(encoded.substr(0, encoded.size() - 1), &activity, &text));
    EXPECT_EQ(activity, "-1");
    EXPECT_EQ(text, GetParam());
}

TEST_P(LogLineText, TraceLineKeepsEachArgumentApart) {
    const std::vector<std::string> arguments{GetParam(), "(null)", GetParam() + "\t"};
    const std::string encoded = workshop::EncodeTraceLine("SyncOpenDB", true, -16387, arguments);
    EXPECT_EQ(Count(encoded, '\n'), 1u);
    const std::vector<std::string> fields =
        workshop::DecodeTraceLine(encoded.substr(0, encoded.size() - 1));
    const std::vector<std::string> expected{"SyncOpenDB", "1",          "-16387",
                                            arguments[0], arguments[1], arguments[2]};
    EXPECT_EQ(fields, expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, LogLineText,
                         ::testing::Values("", "plain text", "a\ttab", "two\nlines", "bare\rCR",
                                           "C:\\HotSync\\Lenfol", "\\t is no tab", "ends in \\",
                                           std::string("nul\0inside", 10), "\\\\\t\r\n"));

TEST(LogLineDecoder, LineWithoutTabIsNoEntry) {
    std::string activity = "kept";
    std::string text = "kept";
    EXPECT_FALSE(workshop::DecodeLogLine("no tab here", &activity, &text));
    EXPECT_EQ(activity + text, "keptkept");
}

// What no encoder writes still reads as something: a backslash before any
// other byte, or at the end, is that byte.
TEST(LogLineDecoder, UnknownEscapesAndATrailingBackslashStandForThemselves) {
    EXPECT_EQ(workshop::UnescapeField("\\q\\\\x\\"), "q\\x\\");
}

}  // namespace
