// Fuzz target: the request functions with arbitrary arguments, on a real
// connection to a stand-in daemon that reads what the client writes.
//
// The input is a sequence of calls. Each call is a byte choosing one of the
// request functions, a byte choosing an allocation to fail (0: none), then
// the function's arguments, taken from the input front to back: integers as
// little-endian bytes (missing bytes are 0), strings as a length byte and
// that many bytes (0xff: a null pointer; 0xfe: a 16-bit length follows, for
// long strings), cut at their first NUL as C strings are.
//
// Beyond the sanitizers, these properties abort: a call that fails sends
// nothing; what a call sends is whole frames, each with a length of at
// least 4 and class 0; and after the calls the client still sends a
// user-list request as exactly its four bytes.
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "input.h"
#include "support/peer.h"
#include "testing/alloc_hook.h"

#include "ctel.h"
#include "datastruct.h"

namespace {

using libctel::fuzz::Check;
using libctel::fuzz::Input;

// Keeps the strings of one call alive and hands out their C pointers.
struct Strings {
    std::deque<std::optional<std::string>> held;  // push_back moves no element
    const char *Next(Input &in) {
        held.push_back(in.Str());
        return held.back() ? held.back()->c_str() : nullptr;
    }
};

int32_t PhonePreferences(ctel_Client *c, Input &in) {
    // count, the entries (a leading byte and a number each, some null),
    // always followed by a null so that count 0 stops there.
    const uint32_t count = in.U8() % 16;
    const bool nullEntries = (in.U8() & 0x0f) == 0;
    const std::size_t made = count != 0 ? count : in.U8() % 16;
    std::vector<std::string> texts;
    std::vector<char *> entries;
    texts.reserve(made);
    for (std::size_t i = 0; i < made; ++i) {
        const uint8_t lead = in.U8();
        std::optional<std::string> number = in.Str();
        texts.push_back(std::string(1, static_cast<char>(lead)) + number.value_or(""));
        entries.push_back(number || lead == 0 ? texts.back().data() : nullptr);
    }
    entries.push_back(nullptr);
    const uint8_t p1 = in.U8();
    const uint16_t p2 = in.Int<uint16_t>();
    const uint8_t p3 = in.U8();
    const uint16_t p4 = in.Int<uint16_t>();
    const uint8_t p5 = in.U8(), p6 = in.U8();
    return ctel_PhonePreferencesReq(c, count, nullEntries ? nullptr : entries.data(), p1, p2, p3,
                                    p4, p5, p6);
}

int32_t UserUser(ctel_Client *c, Input &in) {
    const uint16_t length = in.Int<uint16_t>();
    const bool null = (in.U8() & 0x0f) == 0;
    const std::vector<uint8_t> data = in.Bytes(length);
    return ctel_UserUserReq(c, length, null ? nullptr : data.data());
}

int32_t UserUserData(ctel_Client *c, Input &in) {
    // A record over a block of capacity bytes; its offsets may be in any
    // order, but within the block.
    const uint32_t capacity = in.Int<uint32_t>() % 70000;
    std::vector<uint8_t> block = in.Bytes(capacity + 1);
    DataStruct record{};
    record.capacity = capacity;
    record.readOffset = capacity != 0 ? in.Int<uint32_t>() % (capacity + 1) : 0;
    record.filledLength = capacity != 0 ? in.Int<uint32_t>() % (capacity + 1) : 0;
    record.data = (in.U8() & 0x0f) == 0 ? nullptr : block.data();
    return ctel_UserUserDataReq(c, &record);
}

int32_t AlarmWrite(ctel_Client *c, Input &in) {
    Strings s;
    ctel_AlarmClock alarm{};
    alarm.index = in.U8();
    alarm.setting1 = in.U8();
    alarm.setting2 = in.U8();
    alarm.setting3 = in.U8();
    alarm.setting4 = in.U8();
    alarm.text = const_cast<char *>(s.Next(in));
    alarm.name = const_cast<char *>(s.Next(in));
    return ctel_AlarmClock_WriteReq(c, (in.U8() & 0x0f) == 0 ? nullptr : &alarm);
}

using Call = int32_t (*)(ctel_Client *, Input &);

// Every request function, its arguments taken from the input in the order
// it declares them (each one named before the call: the order in which a
// call's own arguments are evaluated is not fixed).
const Call kCalls[] = {
    [](ctel_Client *c, Input &in) {
        const uint16_t user = in.Int<uint16_t>();
        return ctel_RegisterReq(c, user, in.U8());
    },
    [](ctel_Client *c, Input &in) { return ctel_GetProfileReq(c, in.Int<uint32_t>()); },
    PhonePreferences,
    [](ctel_Client *c, Input &in) {
        Strings s;
        return ctel_UserCreateReq(c, s.Next(in));
    },
    [](ctel_Client *c, Input &) { return ctel_UserListReq(c); },
    [](ctel_Client *c, Input &in) { return ctel_UserRemoveReq(c, in.Int<uint16_t>()); },
    [](ctel_Client *c, Input &in) {
        Strings s;
        const uint16_t user = in.Int<uint16_t>();
        return ctel_UserRenameReq(c, user, s.Next(in));
    },
    [](ctel_Client *c, Input &in) { return ctel_UserGetNameReq(c, in.Int<uint16_t>()); },
    [](ctel_Client *c, Input &in) {
        Strings s;
        const char *own = s.Next(in);
        const uint8_t b3 = in.U8(), endpoint = in.U8();
        const char *number = s.Next(in);
        return ctel_DialReq(c, own, b3, endpoint, number, in.U8());
    },
    [](ctel_Client *c, Input &in) {
        Strings s;
        const char *own = s.Next(in);
        const uint8_t b3 = in.U8(), endpoint = in.U8(), list = in.U8();
        return ctel_DialReqList(c, own, b3, endpoint, list, in.Int<uint16_t>());
    },
    [](ctel_Client *c, Input &in) {
        Strings s;
        const char *own = s.Next(in);
        const uint8_t b3 = in.U8(), endpoint = in.U8(), book = in.U8();
        const uint16_t entry = in.Int<uint16_t>();
        return ctel_DialReqBook(c, own, b3, endpoint, book, entry, in.Int<uint16_t>());
    },
    [](ctel_Client *c, Input &in) { return ctel_DisconnectReq(c, in.Int<int32_t>()); },
    [](ctel_Client *c, Input &in) {
        const uint16_t w = in.Int<uint16_t>();
        const uint8_t endpoint = in.U8();
        return ctel_ConnectResp(c, w, endpoint, in.U8());
    },
    [](ctel_Client *c, Input &in) { return ctel_CallProgressReq(c, in.U8()); },
    [](ctel_Client *c, Input &in) {
        const uint16_t w = in.Int<uint16_t>();
        const uint8_t endpoint = in.U8();
        return ctel_VoiceDataResp(c, w, endpoint, in.U8());
    },
    [](ctel_Client *c, Input &in) {
        Strings s;
        const char *s1 = s.Next(in);
        const char *s2 = s.Next(in);
        return ctel_SnoopReq(c, s1, s2, in.U8());
    },
    [](ctel_Client *c, Input &) { return ctel_HoldReq(c); },
    [](ctel_Client *c, Input &) { return ctel_RetrieveReq(c); },
    [](ctel_Client *c, Input &in) { return ctel_ConferenceReq(c, in.U8()); },
    [](ctel_Client *c, Input &) { return ctel_TransferReq(c); },
    UserUser,
    UserUserData,
    [](ctel_Client *c, Input &in) {
        Strings s;
        const char *s1 = s.Next(in);
        const char *s2 = s.Next(in);
        const char *s3 = s.Next(in);
        const uint8_t b5 = in.U8(), b6 = in.U8();
        return ctel_SignalReq(c, s1, s2, s3, b5, b6, in.U8());
    },
    [](ctel_Client *c, Input &in) {
        // The local lists (bit 0x10) are counted in the store, not sent.
        const int32_t list = in.Int<int32_t>();
        const int32_t a = in.Int<int32_t>();
        return ctel_List_InfoReq(c, list, a, in.Int<int32_t>());
    },
    [](ctel_Client *c, Input &in) {
        const int32_t list = in.Int<int32_t>();
        return ctel_List_EntryReq(c, list, in.Int<uint16_t>());
    },
    [](ctel_Client *c, Input &in) { return ctel_List_ClearReq(c, in.Int<int32_t>()); },
    [](ctel_Client *c, Input &in) {
        const int32_t list = in.Int<int32_t>();
        return ctel_List_RemoveReq(c, list, in.Int<uint16_t>());
    },
    [](ctel_Client *c, Input &in) {
        const int32_t list = in.Int<int32_t>();
        const uint16_t entry = in.Int<uint16_t>();
        return ctel_List_SetFlagsReq(c, list, entry, in.U8());
    },
    [](ctel_Client *c, Input &) { return ctel_TamGetGlobalStatusReq(c); },
    [](ctel_Client *c, Input &in) { return ctel_NoRingtimeReadReq(c, in.Int<uint16_t>()); },
    [](ctel_Client *c, Input &in) {
        const uint16_t user = in.Int<uint16_t>();
        const uint8_t b = in.U8();
        const uint16_t w1 = in.Int<uint16_t>();
        return ctel_NoRingtimeWriteReq(c, user, b, w1, in.Int<uint16_t>());
    },
    [](ctel_Client *c, Input &) { return ctel_Mail_AccountsReq(c); },
    [](ctel_Client *c, Input &) { return ctel_RSS_ConfigReq(c); },
    [](ctel_Client *c, Input &in) { return ctel_Mail_AddAccountReq(c, in.U8()); },
    [](ctel_Client *c, Input &in) { return ctel_Mail_DelAccountReq(c, in.U8()); },
    [](ctel_Client *c, Input &) { return ctel_AlarmClock_ReadReq(c); },
    AlarmWrite,
    [](ctel_Client *c, Input &in) { return ctel_TamSetMonitorReq(c, in.Int<uint32_t>()); },
    [](ctel_Client *c, Input &) { return ctel_DiversionListReq(c); },
    [](ctel_Client *c, Input &in) {
        Strings s;
        const uint8_t b1 = in.U8();
        const uint16_t w2 = in.Int<uint16_t>();
        const uint8_t b3 = in.U8();
        const char *s1 = s.Next(in);
        const char *s2 = s.Next(in);
        const char *s3 = s.Next(in);
        return ctel_DiversionSetReq(c, b1, w2, b3, s1, s2, s3, in.U8());
    },
    [](ctel_Client *c, Input &in) { return ctel_TAM_DialReq(c, in.Int<int32_t>()); },
    [](ctel_Client *c, Input &in) {
        const uint32_t command = in.Int<uint32_t>();
        return ctel_TAM_SendReq(c, command, in.Int<uint32_t>());
    },
};
static_assert(std::size(kCalls) == 42, "one row per request function");

// The connection: the stand-in daemon (its temporary TELMUX_ROOT also
// holds the store the local lists count) and the client.
struct Connection {
    libctel::test::Peer peer;
    ctel_Handlers handlers{};
    ctel_Client *client = nullptr;
};

Connection *connection = nullptr;

// Everything the client wrote so far; the socket never fills, since each
// call's frames are read at once and one frame is at most 64 KiB.
std::vector<uint8_t> Written() {
    std::vector<uint8_t> out;
    uint8_t buf[65536];
    for (;;) {
        const ssize_t n = ::recv(connection->peer.Fd(), buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) return out;
        out.insert(out.end(), buf, buf + n);
    }
}

// Whether bytes are whole request frames.
bool WholeFrames(const std::vector<uint8_t> &bytes) {
    std::size_t at = 0;
    while (bytes.size() - at >= 4) {
        const std::size_t length = bytes[at] | bytes[at + 1] << 8;
        if (length < 4 || bytes.size() - at < length || bytes[at + 3] != 0) return false;
        at += length;
    }
    return at == bytes.size();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    connection = new Connection;
    int32_t handle = 0;
    Check(ctel_Connect2(&connection->client, &handle, 0x105, nullptr, &connection->handlers) >= 0);
    Check(connection->peer.Accept());
    // The temporary TELMUX_ROOT goes with the peer.
    std::atexit([] {
        ctel_Close(connection->client);
        delete connection;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ctel_Client *client = connection->client;
    Input in(data, size);
    for (int calls = 0; calls < 64 && !in.Empty(); ++calls) {
        const Call call = kCalls[in.U8() % std::size(kCalls)];
        const uint8_t failAt = in.U8() % 8;  // 1 to 3: that allocation fails
        if (failAt >= 1 && failAt <= 3) libctel::test::AllocFailAt(failAt);
        const int32_t result = call(client, in);
        libctel::test::AllocReset();
        const std::vector<uint8_t> sent = Written();
        Check(result >= 0 || sent.empty());
        Check(WholeFrames(sent));
    }
    Check(ctel_UserListReq(client) == 0);
    Check(Written() == std::vector<uint8_t>{0x04, 0x00, 0x09, 0x00});
    return 0;
}
