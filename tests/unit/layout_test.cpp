// The layout reader shared by the trace, the simulator and the tests: which
// layouts it accepts, and the fields, names and values its walk meets in a
// frame, never past the frame's end.
#include <gtest/gtest.h>

#include <string>

#include "protocol/layout.h"
#include "protocol/messages.h"
#include "support/hex.h"

namespace libctel::test {
namespace {

// The walk as text: name=value per number; name"text"/size per text or data
// block (the text up to its first NUL, the bytes the block has in the
// frame); "!" after a field the frame cuts short.
std::string Walk(std::string_view layout, const std::string &frameHex) {
    const std::vector<uint8_t> frame = Hex(frameHex);
    layout::Walker w(layout, frame, 4);
    layout::Field f;
    std::string out;
    while (w.Next(f)) {
        out += (out.empty() ? "" : " ") + std::string(f.name.empty() ? "-" : f.name);
        const bool block = f.kind == layout::Kind::kText || f.kind == layout::Kind::kBytes8 ||
                           f.kind == layout::Kind::kBytes16;
        if (block) {
            std::string text(f.bytes.begin(), f.bytes.end());
            out += "\"" + text.substr(0, text.find('\0')) + "\"/" + std::to_string(f.bytes.size());
        } else {
            out += "=" + std::to_string(f.value);
        }
        if (!f.whole) out += "!";
    }
    return out;
}

struct WalkCase {
    const char *what;
    std::string_view layout;
    std::string frame;
    std::string fields;
};

TEST(Layout, WalksEveryFieldByName) {
    const std::string_view dial = msg::RequestOf(msg::kRequest<"Dial">)->layout;
    const std::string own = "03 " + TextHex("555", 20);
    const std::string ownFields = "ownLength=3 own\"555\"/20";
    const WalkCase cases[] = {
        {"dial a number: the group of source 0", dial,
         FrameHex(16, own + "09 00 03 31 32 33 05 06", 0),
         ownFields + " b3=9 source=0 number\"123\"/3 endpoint=5 b6=6"},
        {"dial a list entry: the range 1-3", dial, FrameHex(16, own + "00 02 07 00 05 00", 0),
         ownFields + " b3=0 source=2 entryIndex=7 endpoint=5 b6=0"},
        {"dial a book entry: the group of 4", dial,
         FrameHex(16, own + "00 04 01 05 00 02 00 05 00", 0),
         ownFields + " b3=0 source=4 book=1 entryId=5 numberIndex=2 endpoint=5 b6=0"},
        {"a value no group is for: none follows", dial, FrameHex(16, own + "00 07 05 00", 0),
         ownFields + " b3=0 source=7 endpoint=5 b6=0"},
        {"counted groups, nested", "n16:count[ u8:lead n8[ u16:v ] ]",
         FrameHex(114, "02 00 0a 01 34 12 0b 02 01 00 02 00"),
         "count=2 lead=10 -=1 v=4660 lead=11 -=2 v=1 v=2"},
        {"repeated groups", "2[ u8:a t2:b ]", FrameHex(119, "01 41 42 02 43 00"),
         "a=1 b\"AB\"/2 a=2 b\"C\"/2"},
        {"a count beyond the frame: groups while bytes last", "n16:count[ u16:v ]",
         FrameHex(114, "e8 03 01 00 02 00"), "count=1000 v=1 v=2"},
        {"a text the frame cuts short ends the walk", "s8:name u8:app", FrameHex(8, "05 41 42 43"),
         "name\"ABC\"/3!"},
        {"a length cut short", "s16:text u8:more", FrameHex(105, "05"), "text\"\"/0!"},
        {"a number cut short", "u32:value u8:more", FrameHex(121, "01 02"), "value=513!"},
        {"fields past the end are absent", "u16:userId u16:code u8:app", FrameHex(10, "04 00"),
         "userId=4"},
        {"bytes after the last field are not walked", "u8:progress", FrameHex(21, "07 08"),
         "progress=7"},
        {"an empty layout", "", FrameHex(131, "01"), ""},
    };
    for (const WalkCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Walk(c.layout, c.frame), c.fields);
    }
}

TEST(Layout, FindsAFieldByName) {
    const std::vector<uint8_t> frame = Hex("0c 00 09 80 01 00 07 00 02 42 65 01");
    const std::string_view users = msg::EventOf(msg::kEvent<"UserList">)->layout;
    layout::Field f;
    ASSERT_TRUE(layout::FindField(users, frame, "app", f));
    EXPECT_EQ(f.value, 1u);
    EXPECT_EQ(f.offset, 11u);
    ASSERT_TRUE(layout::FindField(users, frame, "userId", f));
    EXPECT_EQ(f.value, 7u);
    EXPECT_FALSE(layout::FindField(users, frame, "code", f));
}

TEST(Layout, AcceptsTheSyntaxOnly) {
    const std::pair<std::string_view, bool> cases[] = {
        {"", true},
        {"u8 u16:a u32 s8 s16 t20 n8[ u8 ] n16:n[ u8 ] 3[ u8 ]", true},
        {"u8?0:s[ u8 ] ?1-3[ u16 ] ?4[ u8 ]", true},
        {"u8  u8", false},                  // two spaces
        {"u8 ", false},                     // a space at the end
        {"u9", false},                      // no such word
        {"t0", false},                      // a text of no bytes
        {"u8:a-b", false},                  // a name of letters and digits only
        {"n8[ u8", false},                  // a group not closed
        {"u8 ]", false},                    // a "]" that closes nothing
        {"?1[ u8 ]", false},                // a case after no switch
        {"u8?0[ u8 ] u8 ?1[ u8 ]", false},  // a case not right after its switch
        {"u8?1-3[ u8 ] ?2[ u8 ]", false},   // cases overlap
        {"u8?3-1[ u8 ]", false},            // an empty range
        {"u8?256[ u8 ]", false},            // beyond a byte
        {"u8?0[ u8 ] ?1:x[ u8 ]", false},   // a case names nothing
        {"1[ 1[ 1[ 1[ u8 ] ] ] ]", true},
        {"1[ 1[ 1[ 1[ 1[ u8 ] ] ] ] ]", false},  // deeper than the walk goes
    };
    for (const auto &[text, good] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(layout::WellFormed(text), good);
    }
}

}  // namespace
}  // namespace libctel::test
