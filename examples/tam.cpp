// tam.cpp - drive the answering machine through the C++ layer (ctel.hpp).
//
// Dials the built-in answering machine, lists its messages, plays the
// first new one (or the first one) and hangs up. The machine is driven as
// if reached by phone: ctel::Client::TAM_SendReq sends its keypad commands
// (6 lists all messages, 0 plays one); the answers arrive as menus
// (OnMenu), one dated text per message (OnDatedText), a text and voice
// data (OnText, OnVoiceData).
//
// ctel.hpp's handlers are callables with the C slots' names; owned data
// arrives in std::unique_ptr and is freed when the pointer goes, so no
// handler here frees anything.
//
//   tam [MACHINE-NUMBER]     (default 1)
#include <cstdio>
#include <cstdlib>
#include <string>

#include <ctel.hpp>

namespace {

// Command numbers of ctel_TAM_SendReq.
constexpr uint32_t kPlayMessage = 0;  // *PM<id>#
constexpr uint32_t kAllMessages = 6;  // *MA#

// Texts travel as Latin-1; the terminal wants UTF-8.
std::string Utf8(const char *latin1) {
    std::string out;
    for (const char *p = latin1 != nullptr ? latin1 : ""; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    const int32_t machine = argc > 1 ? std::atoi(argv[1]) : 1;

    ctel::Client client;
    enum class Step { kDialling, kListing, kPlaying, kDone } step = Step::kDialling;
    int toPlay = -1;  // the message to play: the first new one, else the first
    bool toPlayFresh = false;
    bool failed = false;
    std::size_t voiceBytes = 0;

    ctel::Handlers h;
    h.OnRegister = [&](uint16_t userId, uint16_t code) {
        if (code != 0) {
            std::fprintf(stderr, "telmux refused user %u (code %u)\n", userId, code);
            failed = true;
            return;
        }
        if (client.TAM_DialReq(machine) < 0) failed = true;
    };
    h.OnMenu = [&](ctel::UniqueString title, ctel::UniqueString text, uint8_t x, uint8_t y) {
        (void)text;
        std::printf("menu \"%s\" (%u, %u)\n", Utf8(title.get()).c_str(), x, y);
        if (step == Step::kDialling) {
            step = Step::kListing;  // the main menu: the machine is on the line
            if (client.TAM_SendReq(kAllMessages, 0) < 0) failed = true;
        } else if (step == Step::kListing) {
            // The message menu follows the list.
            if (toPlay < 0) {
                std::printf("no messages\n");
                step = Step::kDone;
            } else {
                step = Step::kPlaying;
                if (client.TAM_SendReq(kPlayMessage, static_cast<uint32_t>(toPlay)) < 0)
                    failed = true;
            }
        }
    };
    // One message: its id, whether it is new, when, how long, from whom.
    h.OnDatedText = [&](uint16_t id, uint8_t fresh, uint16_t count, ctel::UniqueCallTime time,
                        ctel::UniqueString caller) {
        (void)count;
        std::printf("message %u%s from %s, %02u.%02u.%04u %02u:%02u, %u s\n", id,
                    fresh ? " (new)" : "", Utf8(caller.get()).c_str(), time->day, time->month,
                    time->year, time->hour, time->minute, time->span);
        if (toPlay < 0 || (fresh && !toPlayFresh)) {
            toPlay = id;
            toPlayFresh = fresh != 0;
        }
    };
    h.OnText = [](const char *text) { std::printf("%s\n", Utf8(text).c_str()); };
    // Voice data comes in pieces; an empty one (null) ends it.
    h.OnVoiceData = [&](ctel::UniqueData data) {
        if (data) {
            voiceBytes += ctel::Bytes(data.get()).size();
            return;
        }
        std::printf("played %zu bytes of voice data\n", voiceBytes);
        step = Step::kDone;
        client.DisconnectReq(0);  // hang up
    };
    h.OnError = [&](int32_t code, const uint8_t *) {
        std::fprintf(stderr, "bad frame from telmux (error 0x%08x)\n", static_cast<unsigned>(code));
        failed = true;
    };
    h.OnClosed = [&](int32_t why, int32_t) {
        if (step != Step::kDone) {
            std::fprintf(stderr, "telmux closed the connection (reason %d)\n", why);
            failed = true;
        }
    };
    client.SetHandlers(std::move(h));

    // The client makes and owns a socket list of its own here; Run is one
    // round of its loop.
    if (client.Connect(/*appId*/ 1) < 0 || client.RegisterReq(/*userId*/ 1, /*endpoint*/ 1) < 0) {
        std::fprintf(stderr, "cannot reach telmux\n");
        return 1;
    }
    while (!failed && step != Step::kDone && client.connected()) {
        if (client.Run(5000) == 0) {
            std::fprintf(stderr, "no answer from telmux\n");
            return 1;
        }
    }
    return failed || step != Step::kDone ? 1 : 0;
}
