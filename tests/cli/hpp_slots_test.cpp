// ctel.hpp's callables and the CLI's event names, both made from the
// message list: a frame for every slot reaches, through a real socket, the
// callable of that slot, and the CLI names the event after it. Owned data
// is left to its owners (LeakSanitizer checks they free it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "events.h"
#include "support/hex.h"
#include "support/peer.h"
#include "support/slot_frames.h"

namespace {

using libctel::test::Hex;
using libctel::test::Peer;
using libctel::test::SlotFrames;

TEST(HppHandlers, EverySlotFrameReachesItsCallable) {
    Peer peer;
    std::vector<std::string> seen;
    ctel::Client client(cli::EventHandlers([&](cli::Event e) { seen.push_back(e.name); }));
    ASSERT_GE(client.Connect(0x105), 0);
    ASSERT_TRUE(peer.Accept());

    std::vector<std::string> expected;
    for (const auto &f : SlotFrames()) {
        ASSERT_TRUE(peer.WriteBytes(Hex(f.frame)));
        expected.push_back(f.handler.substr(2));  // "OnTextPair" is event "TextPair"
    }
    for (int i = 0; i < 200 && seen.size() < expected.size(); ++i) client.Run(50);
    EXPECT_EQ(seen, expected);

    client.Close();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "Closed");
}

}  // namespace
