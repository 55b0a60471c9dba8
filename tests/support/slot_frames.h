// One well-formed daemon frame for every handler slot a frame can reach,
// for tests that need traffic of every kind: bursts, soaks, closing from
// every slot.
#pragma once

#include <string>
#include <vector>

namespace libctel::test {

struct SlotFrame {
    int slot;
    std::string handler;  // the name the Recorder's line starts with
    std::string frame;    // hex, header included
};

// Slots 1-16, 19-36 and 38, in slot order. Frames address applications as
// 0x105 does not, so notices and user lists run their filters too.
const std::vector<SlotFrame> &SlotFrames();

}  // namespace libctel::test
