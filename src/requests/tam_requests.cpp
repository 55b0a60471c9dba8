// Answering-machine remote control: the machine is dialled with a special
// number and then driven with keypad-style command strings sent as
// user-to-user data.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "client/send.h"
#include "common/arguments.h"

namespace libctel {
namespace {

// Dial and command strings: at most 19 characters and a terminator.
constexpr std::size_t kTamText = 20;

// How a command's string is made from its argument.
enum class TamArgs : uint8_t {
    kNone,     // the text as it is
    kSigned,   // text, arg in signed decimal, '#'
    kMessage,  // text, "VP", message letter, arg >> 8 in decimal, '#'
    kLetter,   // text, message letter, '#'
};

struct TamCommand {
    TamArgs args;
    const char *text;
};

constexpr TamCommand kTamCommands[] = {
    {TamArgs::kSigned, "*PM"},   // 0: *PM<arg>#
    {TamArgs::kNone, "*EP#"},    // 1
    {TamArgs::kSigned, "*DM"},   // 2: *DM<arg>#
    {TamArgs::kNone, "*DMO#"},   // 3
    {TamArgs::kNone, "*ET#"},    // 4
    {TamArgs::kNone, "*DT#"},    // 5
    {TamArgs::kNone, "*MA#"},    // 6
    {TamArgs::kNone, "*MR#"},    // 7
    {TamArgs::kMessage, "*"},    // 8: *VP<L><n>#
    {TamArgs::kMessage, "*P"},   // 9: *PVP<L><n>#
    {TamArgs::kLetter, "*DVP"},  // 10: *DVP<L>#
    {TamArgs::kLetter, "*RVP"},  // 11: *RVP<L>#
    {TamArgs::kNone, "*ER#"},    // 12
};
static_assert(std::size(kTamCommands) == 13, "commands 0 to 12");

// Message letters, chosen by the low byte of the argument: 1, 2, 3.
constexpr char kMessageLetters[] = "ARE";
static_assert(sizeof kMessageLetters - 1 == 3, "three message letters");

constexpr char MessageLetter(uint32_t arg) noexcept {
    const uint32_t i = (arg & 0xffu) - 1u;  // 0 wraps round and gives '?'
    return i < sizeof kMessageLetters - 1 ? kMessageLetters[i] : '?';
}
static_assert(MessageLetter(1) == 'A' && MessageLetter(2) == 'R' && MessageLetter(3) == 'E');
static_assert(MessageLetter(0) == '?' && MessageLetter(4) == '?' && MessageLetter(0x100) == '?');
static_assert(MessageLetter(0x502) == 'R');

// Writes the command's string into text (kTamText bytes); output that does
// not fit is cut, and the last byte is always the terminator.
void FormatCommand(const TamCommand &command, uint32_t arg, char (&text)[kTamText]) noexcept {
    switch (command.args) {
        case TamArgs::kNone: std::snprintf(text, sizeof text, "%s", command.text); break;
        case TamArgs::kSigned:
            std::snprintf(text, sizeof text, "%s%d#", command.text, static_cast<int32_t>(arg));
            break;
        case TamArgs::kMessage:
            std::snprintf(text, sizeof text, "%sVP%c%u#", command.text, MessageLetter(arg),
                          static_cast<unsigned>(arg >> 8));
            break;
        case TamArgs::kLetter:
            std::snprintf(text, sizeof text, "%s%c#", command.text, MessageLetter(arg));
            break;
    }
    text[kTamText - 1] = '\0';
}

}  // namespace
}  // namespace libctel

using namespace libctel;

extern "C" CTEL_EXPORT int32_t ctel_TAM_DialReq(ctel_Client *client, int32_t number) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    char text[kTamText];
    std::snprintf(text, sizeof text, "**6%02dZEBTAMMINI", static_cast<int>(number));
    text[kTamText - 1] = '\0';
    return ctel_DialReq(client, nullptr, 0, client->endpointId, text, 0);
}

extern "C" CTEL_EXPORT int32_t ctel_TAM_SendReq(ctel_Client *client, uint32_t command,
                                                uint32_t arg) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    if (command >= std::size(kTamCommands)) return CTEL_ERR_FORMAT;
    char text[kTamText];
    FormatCommand(kTamCommands[command], arg, text);
    return ctel_UserUserReq(client, static_cast<uint16_t>(std::strlen(text)), text);
}
