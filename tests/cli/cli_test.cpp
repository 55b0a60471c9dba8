// ctel's trace lines (text bytes masked, everything else exact) and its two
// output forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output.h"
#include "session.h"
#include "trace.h"

namespace cli {
namespace {

// Takes two digits at every third position, so the pairs must be split by exactly one character:
// "0e 00" gives 0x0e at i = 0 and 0x00 at i = 3. The bound i + 1 < size() drops a lone last digit,
// and an empty string gives no bytes.
std::vector<uint8_t> Bytes(const std::string &hex) {
    std::vector<uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 3)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The space goes before each unit but the first, so the result fits between other bytes without
// doubled spaces: Repeat("xx", 3) is "xx xx xx", and n = 0 gives an empty string.
std::string Repeat(const std::string &unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? " " : "") + unit;
    return out;
}

// The frame is both the input and the expected text of the unmasked trace, so it must be written
// just as the trace prints bytes: lower-case hex with single spaces.
struct MaskCase {
    const char *what;
    Direction dir;
    std::string frame;
    std::string masked;  // the bytes of the trace line
};

TEST(Trace, MasksTextBytesAndShowsEverythingElse) {
    // Twenty zero bytes must still come out as twenty xx: masking goes by a byte's place in the
    // message, not by whether it holds a visible character.
    const std::string own = Repeat("00", 20);
    // A frame starts with its whole length, low byte first, then type and class: "21 00 10 00" is
    // 33 bytes of type 16, class 0, made of 5 + 20 + 8 bytes here. A row whose text changes length
    // needs its first byte changed too.
    const std::vector<MaskCase> cases = {
        {"dial a number: own number and number hidden, lengths shown", Direction::kOut,
         "21 00 10 00 00 " + own + " 00 00 03 31 32 33 05 00",
         "21 00 10 00 00 " + Repeat("xx", 20) + " 00 00 03 xx xx xx 05 00"},
        {"dial a list entry: only the own number is text", Direction::kOut,
         "1f 00 10 00 00 " + own + " 00 02 07 00 05 00",
         "1f 00 10 00 00 " + Repeat("xx", 20) + " 00 02 07 00 05 00"},
        {"dial a book entry: only the own number is text", Direction::kOut,
         "24 00 10 00 00 " + own + " 00 04 01 05 00 02 00 05 00",
         "24 00 10 00 00 " + Repeat("xx", 20) + " 00 04 01 05 00 02 00 05 00"},
        {"user list: names hidden, ids and application bytes shown", Direction::kIn,
         "0e 00 09 80 01 00 01 00 04 41 6e 6e 61 01", "0e 00 09 80 01 00 01 00 04 xx xx xx xx 01"},
        {"call information: both records' strings and the final text", Direction::kIn,
         "1f 00 14 80 01 02 00 00 03 01 02 31 32 00 00 00 00 01 00 41 ff 00 00 00 00 00 00 00 00 "
         "00 00",
         "1f 00 14 80 01 02 00 00 03 01 02 xx xx 00 00 00 00 01 00 xx ff 00 00 00 00 00 00 00 00 "
         "00 00"},
        {"list entry: three texts, the time block shown", Direction::kIn,
         "1b 00 28 80 02 00 03 61 62 63 02 00 64 65 01 66 0e 03 e8 07 0b 0f 00 00 02 00 ff",
         "1b 00 28 80 02 00 03 xx xx xx 02 00 xx xx 01 xx 0e 03 e8 07 0b 0f 00 00 02 00 ff"},
        {"mail accounts: four texts per account, numbers and values shown", Direction::kIn,
         "29 00 72 80 02 00 00 01 61 00 01 62 00 01 00 01 00 02 00 2c 01 00 00 01 02 "
         "01 01 63 00 00 00 00 00 00 00 00 00 00 00 00 00",
         "29 00 72 80 02 00 00 01 xx 00 01 xx 00 01 00 01 00 02 00 2c 01 00 00 01 02 "
         "01 01 xx 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"a name that runs past the frame: what is there is hidden", Direction::kIn,
         "0a 00 08 80 04 00 00 00 05 41", "0a 00 08 80 04 00 00 00 05 xx"},
        {"a notice is masked like the answer", Direction::kIn, "0b 00 08 81 00 00 04 00 01 5a 01",
         "0b 00 08 81 00 00 04 00 01 xx 01"},
        {"user-to-user data request", Direction::kOut, "0a 00 65 00 04 00 2a 45 50 23",
         "0a 00 65 00 04 00 xx xx xx xx"},
        {"numbers only: nothing hidden", Direction::kIn,
         "0e 00 70 80 01 00 00 00 01 98 08 bc 02 7f", "0e 00 70 80 01 00 00 00 01 98 08 bc 02 7f"},
        {"a type of its own: nothing hidden", Direction::kOut, "05 00 c8 00 41", "05 00 c8 00 41"},
    };
    // Each frame is traced twice, masked and in full, so that a row also proves that the full form
    // loses nothing.
    for (const MaskCase &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> f = Bytes(c.frame);
        const std::string line = TraceLine(c.dir, f, false);
        // The text up to the first ": " is the line's heading, which these rows leave unchecked.
        // Should the separator be missing, npos + 2 wraps round to 1 and the comparison fails.
        EXPECT_EQ(line.substr(line.find(": ") + 2), c.masked);
        const std::string full = TraceLine(c.dir, f, true);
        EXPECT_EQ(full.substr(full.find(": ") + 2), c.frame);
    }
}

// These texts have no length byte in front, so the mask must know their widths. The first frame is
// 0x2d = 45 bytes: five that show and 40 of text.
TEST(Trace, FixedTextFieldsAreHidden) {
    std::vector<uint8_t> pair = {0x2d, 0x00, 0x61, 0x80, 0x07};
    pair.insert(pair.end(), 40, 0x41);
    const std::string pline = TraceLine(Direction::kIn, pair, false);
    EXPECT_EQ(pline.substr(pline.find(": ") + 2), "2d 00 61 80 07 " + Repeat("xx", 40));

    // 0xe5 is 229 bytes: the four of the header and three records of 75, each with four settings
    // and 71 bytes of text.
    std::vector<uint8_t> alarm = {0xe5, 0x00, 0x77, 0x80};
    std::string expected = "e5 00 77 80";
    for (int e = 0; e < 3; ++e) {
        // The settings count on from 0 to 11 over the three records, so a mask that slips by a
        // byte or by a record cannot match by chance.
        for (int i = 0; i < 4; ++i) alarm.push_back(static_cast<uint8_t>(e * 4 + i));
        alarm.insert(alarm.end(), 71, 0x41);
        char settings[16];
        // Each " %02x" writes three characters, so four of them and the final null take 13 of the
        // 16 bytes.
        std::snprintf(settings, sizeof settings, " %02x %02x %02x %02x", e * 4, e * 4 + 1,
                      e * 4 + 2, e * 4 + 3);
        expected += settings + std::string(" ") + Repeat("xx", 71);
    }
    const std::string line = TraceLine(Direction::kIn, alarm, false);
    EXPECT_EQ(line.substr(line.find(": ") + 2), expected);

    // 0x4a is 74 bytes: ten that show, 42 of text, one that shows and 21 of text.
    std::vector<uint8_t> div = {0x4a, 0x00, 0x80, 0x80, 0x01, 0x00, 0x07, 0x14, 0x00, 0x01};
    div.insert(div.end(), 42, 0x35);
    // This byte lies between two text fields and must stay visible; a mask that ran on from one
    // field into the next would hide it.
    div.push_back(0x09);
    div.insert(div.end(), 21, 0x36);
    const std::string dline = TraceLine(Direction::kIn, div, false);
    EXPECT_EQ(dline.substr(dline.find(": ") + 2),
              "4a 00 80 80 01 00 07 14 00 01 " + Repeat("xx", 42) + " 09 " + Repeat("xx", 21));
}

// A type number alone does not name a message: 18 is ConnectInd coming in and ConnectResp going
// out. Class 0x81 adds "notice", and a number without a name is shown as it is. Three bytes stop
// short of the class, so that frame gets a line of its own kind.
TEST(Trace, NamesByDirectionTypeAndClass) {
    EXPECT_EQ(MessageName(Direction::kOut, 38, 0x00), "ListClear");
    EXPECT_EQ(MessageName(Direction::kIn, 36, 0x81), "ListInfo notice");
    EXPECT_EQ(MessageName(Direction::kIn, 18, 0x80), "ConnectInd");
    EXPECT_EQ(MessageName(Direction::kOut, 18, 0x00), "ConnectResp");
    EXPECT_EQ(MessageName(Direction::kIn, 77, 0x80), "type 77");
    EXPECT_EQ(TraceLine(Direction::kOut, Bytes("04 00 09 00"), false),
              "> UserList (type 9, class 0x00, 4 bytes): 04 00 09 00");
    EXPECT_EQ(TraceLine(Direction::kIn, Bytes("03 00 09"), false),
              "< short frame, 3 bytes: 03 00 09");
}

TEST(Output, TextAndJsonLinesCarryTheSameFields) {
    Event e{
        "UserList",
        {{"count", 2},
         {"users", Json::array({{{"id", 1}, {"name", "Anna"}}, {{"id", 2}, {"name", nullptr}}})}}};
    EXPECT_EQ(
        Printer::JsonLine(e),
        R"({"event":"UserList","count":2,"users":[{"id":1,"name":"Anna"},{"id":2,"name":null}]})");
    EXPECT_EQ(Printer::Text(e),
              "UserList: count=2\n  users[0]: id=1 name=\"Anna\"\n  users[1]: id=2 name=null");

    // The object call1 stands before values in the event but is printed after it: the text form
    // keeps plain values and arrays of numbers on the first line and gives objects indented lines
    // below.
    Event nested{"CallInfo",
                 {{"code", 0}, {"call1", {{"call_id", 3}, {"text", "a\nb"}}}, {"values", {1, 2}}}};
    EXPECT_EQ(Printer::Text(nested),
              "CallInfo: code=0 values=[1,2]\n  call1: call_id=3 text=\"a\\nb\"");
}

// Byte 0xFC becomes the two bytes C3 BC. A null text stays a JSON null, so that it can be told
// from an empty string.
TEST(Output, Latin1OnTheWireUtf8ForPeople) {
    EXPECT_EQ(Latin1ToUtf8("Hauptmen\xFC"), "Hauptmen\xC3\xBC");
    EXPECT_EQ(Latin1(nullptr), Json(nullptr));
    EXPECT_EQ(Hex(Bytes("00 7f ff")), "00 7f ff");
}

TEST(Output, ArgumentsFromUtf8ToLatin1OrRefused) {
    // For a refused input, fault is a fragment to find in the message; for an accepted one the
    // message must be empty.
    struct Case {
        const char *in;
        const char *latin1;  // null: refused
        const char *fault;
    };
    // U+00FF, sent as C3 BF, is the last character that fits; U+20AC is above it and refused.
    // Faulty bytes are counted from 1, so the FC after "Fr" is byte 3.
    const Case cases[] = {
        {"Fr\xC3\xBCh", "Fr\xFCh", ""},
        {"\xC2\x80\xC3\xBF", "\x80\xFF", ""},
        {"5 \xE2\x82\xAC", nullptr, "'\xE2\x82\xAC' (U+20AC) is not a Latin-1 character"},
        {"\xF0\x9F\x98\x80", nullptr, "(U+1F600) is not a Latin-1 character"},
        {"Fr\xFCh", nullptr, "invalid UTF-8 at byte 3"},
        {"\xC3", nullptr, "invalid UTF-8 at byte 1"},          // cut short
        {"\xC0\xBC", nullptr, "invalid UTF-8 at byte 1"},      // overlong
        {"\xED\xA0\x80", nullptr, "invalid UTF-8 at byte 1"},  // a surrogate
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        const Latin1Text t = FromUtf8(c.in);
        if (c.latin1 != nullptr) {
            EXPECT_EQ(t.fault, "");
            EXPECT_EQ(t.text, c.latin1);
        } else {
            EXPECT_NE(t.fault.find(c.fault), std::string::npos) << t.fault;
        }
    }
    // Counted in characters, not UTF-8 bytes; --bytes counts bytes and
    // converts nothing.
    EXPECT_EQ(WireText("--text", "\xC3\xBC" + std::string(19, 'a'), 20, false),
              "\xFC" + std::string(19, 'a'));
    // The message is checked as well as the type, which EXPECT_THROW could not do; the line after
    // the call is reached only if nothing was thrown.
    try {
        WireText("--text", std::string(21, 'a'), 20, false);
        ADD_FAILURE() << "not refused";
    } catch (const CliError &e) {
        EXPECT_EQ(e.exitCode(), kExitUsage);
        EXPECT_STREQ(e.what(), "--text: at most 20 characters, not 21");
    }
    EXPECT_EQ(WireText("name", "Fr\xFCh", 255, true), "Fr\xFCh");
    // Two characters, but four bytes: over the limit of 3 because bytes are counted here.
    EXPECT_THROW(WireText("name", "\xC3\xBC\xC3\xBC", 3, true), CliError);
}

}  // namespace
}  // namespace cli
