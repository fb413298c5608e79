// The register-map file formats decoded on their own: the kind by the name,
// the all-page line, the single-page record and its message.
#include "register_map_format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct KindCase {
    const wchar_t* path;
    RegisterMapKind kind;
};

// Only the last three characters count: "txt" or "rem" in lower case, with no dot needed. A name
// shorter than three characters, an empty name or a null one is unknown. The "*.rem*" filter shows
// "panel.rem1", yet its kind is unknown.
TEST(RegisterMapKindTest, TheNamesLastThreeCharactersChooseTheFormatCaseSensitively) {
    const KindCase cases[] = {
        {L"C:\\maps\\panel.txt", REGISTER_MAP_ALL_PAGE},
        {L"C:\\maps\\panel.rem", REGISTER_MAP_SINGLE_PAGE},
        {L"C:\\maps\\panel.TXT", REGISTER_MAP_UNKNOWN},
        {L"C:\\maps\\panel.REM", REGISTER_MAP_UNKNOWN},
        {L"C:\\maps\\panel.Rem", REGISTER_MAP_UNKNOWN},
        {L"C:\\maps\\panel.rem1", REGISTER_MAP_UNKNOWN}, // shown by the "*.rem*" filter
        {L"C:\\maps\\panel.text", REGISTER_MAP_UNKNOWN},
        {L"C:\\maps\\paneltxt", REGISTER_MAP_ALL_PAGE}, // no dot needed
        {L"C:\\maps\\panel.xrem", REGISTER_MAP_SINGLE_PAGE},
        {L"txt", REGISTER_MAP_ALL_PAGE},
        {L"em", REGISTER_MAP_UNKNOWN},
        {L"", REGISTER_MAP_UNKNOWN},
        {nullptr, REGISTER_MAP_UNKNOWN},
    };
    for (const KindCase& c : cases)
        EXPECT_EQ(RegisterMapKindOfPath(c.path), c.kind) << (c.path ? c.path : L"(null)");
}

struct HexCase {
    const char* text;
    bool ok;
    int value;
};

// The whole given length must be one or two hex digits, with no sign, space or marker.
TEST(ParseHexByteTest, OneOrTwoDigitsOfEitherCase) {
    const HexCase cases[] = {
        {"0", true, 0x00},  {"9", true, 0x09},  {"A", true, 0x0A},  {"f", true, 0x0F}, {"2F", true, 0x2F},
        {"ff", true, 0xFF}, {"aB", true, 0xAB}, {"07", true, 0x07}, {"", false, 0},    {"123", false, 0},
        {"G", false, 0},    {"1g", false, 0},   {" 1", false, 0},   {"x1", false, 0},  {"-1", false, 0},
    };
    for (const HexCase& c : cases) {
        // 0x5A stays when the text is refused: a failed parse leaves the output alone.
        UCHAR value = 0x5A;
        const std::string text(c.text);
        EXPECT_EQ(ParseHexByte(text.data(), text.size(), &value) != FALSE, c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 0x5A) << c.text;
    }
}

struct LineCase {
    std::string line;
    bool ok;
    int reg;
    int value;
};

// Shows the line itself in gtest's parameter output.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << '"' << c.line << '"';
}

class ParseRegisterTextTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ParseRegisterTextTest, FindsRegisterAndValueOrRefusesTheLine) {
    const LineCase& c = GetParam();
    // Both outputs stay 0xEE on a refused line, even one whose register parsed, as in "x52, 2F,".
    UCHAR reg = 0xEE;
    UCHAR value = 0xEE;
    EXPECT_EQ(ParseRegisterText(c.line.data(), c.line.size(), &reg, &value) != FALSE, c.ok);
    if (c.ok) {
        EXPECT_EQ(reg, c.reg);
        EXPECT_EQ(value, c.value);
    } else {
        EXPECT_EQ(reg, 0xEE);
        EXPECT_EQ(value, 0xEE);
    }
}

using namespace std::string_literals;

// The cases keep these rules. The first 'x' or 'X' in the line starts the register, and one or two
// hex digits follow. The next 'x' starts the value, whose one or two digits must be followed by
// another character within the line. The first pair wins, as in "0x40 ,0x0 and more x12 x34;". The
// 'x' of "Index" is taken as the register marker and has no digits, so that line is refused.
INSTANTIATE_TEST_SUITE_P(Lines, ParseRegisterTextTest,
                         ::testing::Values(
                             // Well-formed lines.
                             LineCase{"0x52, 0x2F,", true, 0x52, 0x2F}, LineCase{"x03x1F;", true, 0x03, 0x1F},
                             LineCase{"X7 X5;", true, 0x07, 0x05}, LineCase{"x5xA;", true, 0x05, 0x0A},
                             LineCase{"reg 0xff = 0xAb // gain", true, 0xFF, 0xAB},
                             LineCase{"\t0x0a\t0x00\r", true, 0x0A, 0x00},
                             LineCase{"0x40 ,0x0 and more x12 x34;", true, 0x40, 0x00},
                             LineCase{"x1G x2,", true, 0x01, 0x02},
                             LineCase{"\xFFx12\xFFx34\xFF", true, 0x12, 0x34},
                             // A NUL byte inside the line is one more character that ends digits.
                             LineCase{"x10\0x20;"s, true, 0x10, 0x20},
                             // Nothing after the value's digits: the end of the line is no terminator.
                             LineCase{"0x52, 0x2F", false, 0, 0}, LineCase{"x52", false, 0, 0},
                             // Three-digit register or value, or no digits at all.
                             LineCase{"0x152, 0x2F,", false, 0, 0}, LineCase{"0x52, 0x12F,", false, 0, 0},
                             LineCase{"x,x1;", false, 0, 0}, LineCase{"x52,x,", false, 0, 0},
                             // An 'x' in a word before the register number.
                             LineCase{"Index 0x52, 0x2F,", false, 0, 0},
                             // Missing markers.
                             LineCase{"", false, 0, 0}, LineCase{"52, 2F,", false, 0, 0},
                             LineCase{"x52, 2F,", false, 0, 0}, LineCase{"x52,x", false, 0, 0}));

TEST(ParseRegisterTextTest, LongLinesAreReadToTheirEndOnly) {
    // The pair sits past ten thousand bytes of text; the buffer is taken at
    // its given length, with no terminator after it.
    std::string line(10000, ' ');
    line += "0x7E 0x81;";
    UCHAR reg = 0;
    UCHAR value = 0;
    ASSERT_TRUE(ParseRegisterText(line.data(), line.size(), &reg, &value));
    EXPECT_EQ(reg, 0x7E);
    EXPECT_EQ(value, 0x81);

    // Cut just before the terminator: refused, nothing beyond the length read.
    std::string cut = line.substr(0, line.size() - 1);
    // substr leaves a NUL after the data, and a NUL ends digits as any character does; the refusal
    // shows that the parser stops at the given length and takes that end as no terminator.
    EXPECT_FALSE(ParseRegisterText(cut.data(), cut.size(), &reg, &value));

    // 5000 register digits: more than two are refused, however many there are.
    std::string digits = "x" + std::string(5000, '1') + " x2;";
    EXPECT_FALSE(ParseRegisterText(digits.data(), digits.size(), &reg, &value));
}

struct RecordCase {
    std::string chars;
    bool ok;
    int value;
};

// Exactly eight characters, each '0' or '1': seven digits, a space, a line end or a letter O in
// place of a digit is refused.
TEST(SinglePageRecordTest, EightBinaryDigitsMostSignificantFirst) {
    const RecordCase cases[] = {
        {"00101111", true, 0x2F}, {"11111111", true, 0xFF}, {"00000000", true, 0x00},
        {"10000000", true, 0x80}, {"00000001", true, 0x01}, {"0010111 ", false, 0},
        {"0010111", false, 0},    {"2010111 ", false, 0},   {"0010111\n", false, 0},
        {"", false, 0},           {"0O101111", false, 0},
    };
    for (const RecordCase& c : cases) {
        UCHAR value = 0x5A;
        EXPECT_EQ(DecodeSinglePageRecord(c.chars.data(), static_cast<UINT>(c.chars.size()), &value) != FALSE,
                  c.ok)
            << c.chars;
        EXPECT_EQ(value, c.ok ? c.value : 0x5A) << c.chars;
    }
}

TEST(SinglePageRecordTest, TheRecordsLieEveryTwentySixBytesFromByte78) {
    EXPECT_EQ(SinglePageRecordOffset(0), 78);
    // Offset(i) = 78 + 26 * i, so 78 + 26 = 104 and 78 + 26 * 127 = 3380, plus the eight digits of
    // the last record.
    EXPECT_EQ(SinglePageRecordOffset(1), 104);
    // A file with all 128 records is at least 3388 bytes long.
    EXPECT_EQ(SinglePageRecordOffset(127) + 8, 3388);
}

TEST(SinglePageRecordTest, TheMessageNamesTheRegisterInTwoHexDigits) {
    const struct {
        int reg;
        const wchar_t* shown;
    } cases[] = {{0, L"00h"}, {5, L"05h"}, {15, L"0Fh"}, {16, L"10h"}, {26, L"1Ah"}, {127, L"7Fh"}};
    for (const auto& c : cases) {
        // The register is shown zero-padded in upper-case hex with 'h': 5 gives "05h" and 26 gives
        // "1Ah".
        WCHAR message[BAD_RECORD_MESSAGE_CHARS];
        FormatBadRecordMessage(c.reg, message, ARRAYSIZE(message));
        EXPECT_EQ(std::wstring(message), std::wstring(L"The import data value at register: ") + c.shown +
                                             L" is not correct!\n\nThis data will be ignored and will not be "
                                             L"imported to\nthe register map.");
    }
}

} // namespace
