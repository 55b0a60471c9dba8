/*
 * Builds a table of ready-made frames, one row per message, that tests feed to the client over a
 * socket or from memory. Payloads are written as hex text and framed by FrameHex. A second pass
 * then reads each frame's type back and looks up its slot and handler name, so those are never
 * typed in by hand beside the bytes.
 */
#include "slot_frames.h"

#include "hex.h"
#include "slot_args.h"

namespace libctel::test {

// The lambda runs once, on the first call, and all callers share the resulting table by const
// reference. A test that needs extra frames between these must copy them first.
const std::vector<SlotFrame> &SlotFrames() {
    static const std::vector<SlotFrame> frames = [] {
        const std::string texts = "02 61 62  01 00 63  00 ";
        const std::string time = "1f 0c e8 07 17 3b 02 01 05 ";
        const std::string dated = "02 01 03 05 04 06 e7 07 0b 1e 0c 22 00 01 ";
        const std::string mail =
            "01  01 61  00  02 62 63  01 fc  03 02  02 00  11 22 33 44  04 03 02 01  07 08 ";
        const std::string feed = "03  02 61 62  00  0d 0c 0b 0a  04  01 00  aa bb ";
        // The hex escape in the second text ends at the h, which is no hex digit; a letter from a
        // to f there would be absorbed into the escape.
        const std::string alarm = "01 02 03 04 " + TextHex("wake", 20) + TextHex("Fr\xfch", 51);
        const std::string diversion =
            "01 02 03 04 " + TextHex("123", 21) + TextHex("x", 21) + "05 " + TextHex("", 21);
        // Nothing below sorts or merges these rows, so their order is the order callers get and
        // send.
        const std::vector<std::string> hex{
            {FrameHex(8, "05 00 01 00 03 61 62 63")},
            {FrameHex(9, "02 00 00 00 00 77 07 00 03 65 76 65 42")},
            {FrameHex(10, "05 00 02 00 99")},
            {FrameHex(11, "06 00 02 00 09 48 61 75 70 74 6d 65 6e fc")},
            {FrameHex(12, "09 00 03 00 09 48 61 75 70 74 6d 65 6e fc")},
            {FrameHex(0, "34 12 07 00")},
            {FrameHex(1, "01 02 05 00")},
            {FrameHex(3, "01 05 34 32 " + TextHex("", 18) + TextHex("txt", 17) + "09 " +
                             TextHex("Hauptmen\xfc", 21) + "34 12 0a 0b 78 56 0c")},
            {FrameHex(16, "01 02 03 04 05")},
            {FrameHex(18, "02 68 69 01 61 02 62 63 01 00 02 00 03 00 04 00 03 00 4c 31 78 09 00 48 "
                          "61 75 70 74 6d 65 6e fc 07 08 09 0a 0b")},
            {FrameHex(19, "34 12 09")},
            {FrameHex(20, "01 02 03 00 04 05 02 73 31 11 00 12 00 05 00 6c 6f 6e 67 31 07 06 02 73 "
                          "32 21 00 22 00 05 00 6c 6f 6e 67 32 09 03 66 69 6e")},
            {FrameHex(21, "07")},
            {FrameHex(36, "05 01 09")},
            {FrameHex(80, "02 01")},
            {FrameHex(37, "03 00 " + texts + time + "77 78 56 34 12")},
            {FrameHex(51, "2a")},
            {FrameHex(96, "02 00 03 58 59 5a 02 68 69 07 08")},
            {FrameHex(112, "01 02 03 04 05 06 07 08 09 0a")},
            {FrameHex(113, "34 12")},
            {FrameHex(97, "05 " + TextHex("abc", 20) + TextHex("de", 20))},
            {FrameHex(98, "09 01 02 03 04 05 06 07 08")},
            {FrameHex(99, dated + "03 68 65 79")},
            {FrameHex(100, "03 aa bb cc")},
            {FrameHex(101, "03 00 01 02 03")},
            {FrameHex(102, "fe")},
            {FrameHex(114, "01 00 " + mail)},
            {FrameHex(116, "01 00 " + feed)},
            {FrameHex(119, alarm + alarm + alarm)},
            {FrameHex(23, "34 12")},
            {FrameHex(121, "01 00 00 80")},
            {FrameHex(128, "01 00 " + diversion)},
            {FrameHex(105, "03 00 61 62 63")},
            {FrameHex(89, "02 65 76 01 73 00 01 00 02 00 03 00 04 00 00 00 02 00 7a 7a 07 08 09")},
            {FrameHex(131, "")},
        };
        // Slot and handler come from the frame's type, as the list gives them.
        std::vector<SlotFrame> out;
        for (const std::string &h : hex) {
            // Byte 2, after the two length bytes, holds the type: 0x83 in the last row gives 131.
            // SlotOfType returns -1 for a type that ctel_messages.def lacks, and -1 must not index
            // kMembers, so each row needs a listed type.
            const int slot = SlotOfType(Hex(h).at(2));
            out.push_back({slot, std::string(ctel::slot::kMembers[slot]), h});
        }
        return out;
    }();
    return frames;
}

}  // namespace libctel::test
