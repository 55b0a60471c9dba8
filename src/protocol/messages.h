// The message list (ctel_messages.def) as C++ tables, shared by the
// library, the tools and the simulator: every request and event row with
// its type, name and layout, found by type at run time and by name at
// compile time, and the checks the list's own rules get.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ctel_slots.hpp"
#include "protocol/layout.h"

namespace libctel::msg {

// The header every frame starts with, in the layouts' words (the list's
// layouts describe the payload after it).
inline constexpr std::string_view kHeaderLayout = "u16:length u8:type u8:class";

// A frame the library sends (class 0x00).
struct Request {
    uint8_t type;
    std::string_view name, layout;
};

// A frame from the daemon that the library decodes; its name is its slot's.
struct Event {
    uint8_t type;
    bool notice;  // class 0x81 too
    uint8_t minLength;
    uint8_t slot;
    std::string_view name, layout;
};

inline constexpr Request kRequests[] = {
#define CTEL_REQUEST(type, name, layout) {type, #name, layout},
#include "ctel_messages.def"
};

inline constexpr Event kEvents[] = {
#define CTEL_EVENT(type, notice, minLength, member, decoder, layout)                            \
    {type,  notice != 0, minLength, ctel::slot::member, ctel::slot::kNames[ctel::slot::member], \
     layout},
#include "ctel_messages.def"
};

namespace detail {

// The row of each type, as an index (-1: none): indexes rather than
// pointers, which some compilers do not compare at compile time under
// the sanitizers.
template <class Row, std::size_t N>
constexpr std::array<int16_t, 256> ByType(const Row (&rows)[N]) {
    std::array<int16_t, 256> t{};
    t.fill(-1);
    for (std::size_t i = 0; i < N; ++i) t[rows[i].type] = static_cast<int16_t>(i);
    return t;
}
inline constexpr auto kRequestByType = ByType(kRequests);
inline constexpr auto kEventByType = ByType(kEvents);

}  // namespace detail

// The row of a request or event type; null for a type the list lacks.
constexpr const Request *RequestOf(uint8_t type) noexcept {
    const int16_t i = detail::kRequestByType[type];
    return i < 0 ? nullptr : &kRequests[i];
}
constexpr const Event *EventOf(uint8_t type) noexcept {
    const int16_t i = detail::kEventByType[type];
    return i < 0 ? nullptr : &kEvents[i];
}

// ---- Rows by name, at compile time ------------------------------------

// A string literal as a template argument: a message name, as in
// kRequest<"Dial">, or a request's format (FieldFormat, client/send.h).
template <std::size_t N>
struct FixedString {
    char text[N]{};
    consteval FixedString(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
    }
    constexpr std::string_view View() const { return {text, N - 1}; }
};

template <class Row, std::size_t N>
constexpr std::size_t RowsNamed(const Row (&rows)[N], std::string_view name) {
    std::size_t n = 0;
    for (const Row &r : rows) n += r.name == name ? 1 : 0;
    return n;
}

namespace detail {
template <std::size_t Count, class Row, std::size_t N>
constexpr std::array<uint8_t, Count> TypesNamed(const Row (&rows)[N], std::string_view name) {
    std::array<uint8_t, Count> out{};
    std::size_t n = 0;
    for (const Row &r : rows)
        if (r.name == name) out[n++] = r.type;
    return out;
}
}  // namespace detail

// The types of the request rows named N, in the list's order.
template <FixedString N>
inline constexpr auto kRequestTypes =
    detail::TypesNamed<RowsNamed(kRequests, N.View())>(kRequests, N.View());

// The type of the one request, or event, named N.
template <FixedString N>
consteval uint8_t RequestType() {
    static_assert(RowsNamed(kRequests, N.View()) == 1, "the list has not one request of this name");
    return kRequestTypes<N>[0];
}
template <FixedString N>
consteval uint8_t EventType() {
    static_assert(RowsNamed(kEvents, N.View()) == 1, "the list has not one event of this name");
    return detail::TypesNamed<1>(kEvents, N.View())[0];
}
template <FixedString N>
inline constexpr uint8_t kRequest = RequestType<N>();
template <FixedString N>
inline constexpr uint8_t kEvent = EventType<N>();

// ---- The daemon's call lists --------------------------------------------

// Each list has a request of each operation but ListSetFlags, which list 0
// lacks: the rows of an operation are in list order, and a list without it
// comes first.
inline constexpr std::size_t kCallLists = 3;
enum ListOp : std::size_t { kListInfo, kListEntry, kListClear, kListRemove, kListSetFlags };
inline constexpr std::string_view kListOpNames[] = {"ListInfo", "ListEntry", "ListClear",
                                                    "ListRemove", "ListSetFlags"};
inline constexpr std::size_t kListOps = std::size(kListOpNames);

using CallListTable = std::array<std::array<uint8_t, kListOps>, kCallLists>;

// The request type of each operation on each list; 0 where it has none.
constexpr CallListTable CallListTypes() {
    CallListTable t{};
    for (std::size_t op = 0; op < kListOps; ++op) {
        const std::size_t rows = RowsNamed(kRequests, kListOpNames[op]);
        std::size_t list = rows <= kCallLists ? kCallLists - rows : 0;
        for (const Request &r : kRequests)
            if (r.name == kListOpNames[op] && list < kCallLists) t[list++][op] = r.type;
    }
    return t;
}
inline constexpr CallListTable kCallListTypes = CallListTypes();

// The list of a request or event type of the call lists; -1 for none.
constexpr int CallListOf(uint8_t type) noexcept {
    for (std::size_t list = 0; list < kCallLists; ++list)
        for (uint8_t t : kCallListTypes[list])
            if (t != 0 && t == type) return static_cast<int>(list);
    return -1;
}

// ---- The list's rules ---------------------------------------------------

namespace detail {

template <class Row, std::size_t N>
constexpr bool Ascending(const Row (&rows)[N]) {
    for (std::size_t i = 1; i < N; ++i)
        if (rows[i - 1].type >= rows[i].type) return false;
    return true;
}

template <class Row, std::size_t N>
constexpr bool LayoutsWellFormed(const Row (&rows)[N]) {
    for (const Row &r : rows)
        if (!layout::WellFormed(r.layout)) return false;
    return true;
}

constexpr bool SlotsInOrder() {
    constexpr std::size_t listed[] = {
#define CTEL_SLOT(index, member, name, shape, parameters) index,
#include "ctel_messages.def"
    };
    for (std::size_t i = 0; i < std::size(listed); ++i)
        if (listed[i] != i) return false;
    return true;
}

// Every list has each operation, list 0 all but flags.
constexpr bool CallListsComplete() {
    for (std::size_t op = 0; op < kListOps; ++op)
        if (RowsNamed(kRequests, kListOpNames[op]) != (op == kListSetFlags ? 2 : kCallLists))
            return false;
    return true;
}

// The events of the lists' slots answer their lists' requests of the same
// name: a frame's type gives its list either way.
constexpr bool CallListEventsAnswerRequests() {
    for (const Event &e : kEvents) {
        if (e.slot != ctel::slot::OnListInfo && e.slot != ctel::slot::OnListEntry &&
            e.slot != ctel::slot::OnListRemove)
            continue;
        const int16_t r = kRequestByType[e.type];
        if (r < 0 || kRequests[r].name != e.name) return false;
    }
    return true;
}

}  // namespace detail

static_assert(detail::CallListsComplete(),
              "each call list has one row of each list request; list 0 none of ListSetFlags");
static_assert(detail::CallListEventsAnswerRequests(),
              "a call list's events have the types of its requests of the same name");
static_assert(detail::SlotsInOrder(), "slots are listed once each, in order of their index");
static_assert(detail::Ascending(kRequests) && detail::Ascending(kEvents),
              "requests and events are listed in ascending order of type, each type once");
static_assert(detail::LayoutsWellFormed(kRequests) && detail::LayoutsWellFormed(kEvents),
              "a layout in ctel_messages.def does not follow its syntax");

}  // namespace libctel::msg
