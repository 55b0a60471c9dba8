// Request tests: a ctel client connected to a scripted peer over the real
// socket, and rows of (call, exact frame the peer must read, result).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

#include "client/client.h"
#include "support/hex.h"
#include "support/peer.h"
#include "support/recorder.h"
#include "testing/alloc_hook.h"

namespace libctel::test {

// Hex text for building expected frames: n zero bytes, the bytes of a
// string, one byte.
inline std::string Z(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += "00 ";
    return out;
}
inline std::string Text(const std::string &s) {
    std::string out;
    char hex[4];
    for (unsigned char ch : s) {
        std::snprintf(hex, sizeof hex, "%02X ", ch);
        out += hex;
    }
    return out;
}
inline std::string Byte(int v) { return Text(std::string(1, static_cast<char>(v))); }

// One request case: the call, the frame the daemon must read (hex, "" for
// nothing), and the call's result.
struct RequestCase {
    const char *name;
    std::function<int32_t(ctel_Client *)> call;
    std::string frame;
    int32_t result = 0;
};

inline void PrintTo(const RequestCase &c, std::ostream *os) { *os << c.name; }

// A case whose call is refused with CTEL_ERR_INVALID and sends nothing.
inline RequestCase Refused(const char *name, std::function<int32_t(ctel_Client *)> call) {
    return RequestCase{name, std::move(call), "", CTEL_ERR_INVALID};
}

inline std::string CaseName(const ::testing::TestParamInfo<RequestCase> &info) {
    return info.param.name;
}

// A client connected to a peer, registered as user 9 on endpoint 5 (set in
// the record, so that no register frame precedes the rows' frames).
class RequestSession {
public:
    static constexpr uint32_t kAppId = 0x105;

    RequestSession() {
        msgio_Handle handle = 0;
        if (ctel_Connect2(&client, &handle, kAppId, rec.Context(), rec.Table()) < 0) return;
        accepted_ = peer_.Accept();
        client->userId = 9;
        client->endpointId = 5;
    }
    ~RequestSession() {
        if (client != nullptr) ctel_Close(client);
    }
    RequestSession(const RequestSession &) = delete;
    RequestSession &operator=(const RequestSession &) = delete;

    bool Connected() const { return client != nullptr && accepted_; }

    // Checks that the peer reads exactly the bytes of hex and nothing
    // else: a user-list request sent behind them must follow at once.
    void ExpectReceived(const std::string &hex) {
        ASSERT_EQ(ctel_UserListReq(client), 0);
        const std::vector<uint8_t> want = Hex(hex + " 04 00 09 00");
        EXPECT_EQ(ToHex(peer_.ReadExactly(want.size())), ToHex(want));
    }

    Recorder rec;
    ctel_Client *client = nullptr;

private:
    Peer peer_;  // built before the constructor body: TELMUX_ROOT is set by then
    bool accepted_ = false;
};

// Runs one row: the call and its frame; for a row that sends, the same call
// again with the send buffer's allocation failing, which must give
// CTEL_ERR_NOMEM and send nothing.
class RequestTest : public ::testing::TestWithParam<RequestCase> {
protected:
    void Run() {
        const RequestCase &c = GetParam();
        {
            RequestSession s;
            ASSERT_TRUE(s.Connected());
            EXPECT_EQ(c.call(s.client), c.result);
            s.ExpectReceived(c.frame);
        }
        if (c.result < 0) return;
        RequestSession s;
        ASSERT_TRUE(s.Connected());
        AllocFailAt(1);
        const int32_t result = c.call(s.client);
        AllocReset();
        EXPECT_EQ(result, CTEL_ERR_NOMEM);
        s.ExpectReceived("");
    }
};

}  // namespace libctel::test
