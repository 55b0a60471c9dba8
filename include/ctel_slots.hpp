/** @file ctel_slots.hpp
 * @brief The handler slots of ctel_Handlers as C++ types, made from the
 * message list (ctel_messages.def).
 *
 * For every slot: its index, its member of ctel_Handlers, its name, its
 * shape and the type of its C handler (ctel::slot::Info), and the callable
 * that ctel::Handlers holds for it (ctel::slot::Callable). ctel.hpp builds
 * its callables and trampolines from this; a program that fills a
 * ctel_Handlers table for every slot can walk the slots with
 * ctel::slot::ForEach instead of naming them.
 */
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "ctel.h"

namespace ctel {

/** How a slot's arguments reach its C++ callable (the list's shape
 * column). */
enum class Shape {
    args,     /**< each argument as it is, owned pointers in owners */
    records,  /**< (count, T **records): records owned, the array lent */
    lent,     /**< (count, T **records): records and array lent */
    closed,   /**< the connection ended (served outside the dispatch table) */
    nozero,   /**< the first argument is always 0 and is not passed on */
    reserved, /**< never called: no callable */
};

/** What ctel::Handlers holds for a reserved slot: nothing to set. */
struct NoCallable {};

/** The slots of ctel_Handlers, each written once in the message list. */
namespace slot {

/** The index of every slot, named after its member (slot::OnDial is the
 * index of ctel_Handlers::OnDial). */
enum Index : std::size_t {
#define CTEL_SLOT(index_, member_, name_, shape_, parameters_) member_ = index_,
#include "ctel_messages.def"
};

/** The number of slots the list has. */
inline constexpr std::size_t kCount = 0
#define CTEL_SLOT(index_, member_, name_, shape_, parameters_) +1
#include "ctel_messages.def"
    ;

/** Slot I as the list gives it: index, shape, member names and the type of
 * its C handler. The list's slots are numbered 0 to kCount - 1, each once,
 * or Info of a missing one is incomplete and ForEach does not compile. */
template <std::size_t I>
struct Info;

// The members of each Info<I>: index; shape; member, its name in ctel.h;
// name, the event's name; parameters, the C parameters after context as
// the list writes them; CFn, the handler's type; pointer, the member.
#define CTEL_SLOT(index_, member_, name_, shape_, parameters_)                  \
    template <>                                                                 \
    struct Info<index_> {                                                       \
        static constexpr std::size_t index = index_;                            \
        static constexpr Shape shape = Shape::shape_;                           \
        static constexpr std::string_view member = #member_, name = #name_;     \
        static constexpr std::string_view parameters = #parameters_;            \
        using CFn = decltype(ctel_Handlers::member_);                           \
        static constexpr CFn ctel_Handlers::*pointer = &ctel_Handlers::member_; \
    };
#include "ctel_messages.def"

/** Calls f(Info<0>{}), f(Info<1>{}), ... for every slot, in slot order.
 * @param f a callable taking any Info */
template <class F>
constexpr void ForEach(F &&f) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (f(Info<I>{}), ...);
    }(std::make_index_sequence<kCount>{});
}

/** One fact of every slot, by index: at each index, get called with the
 * Info of that slot.
 * @param get a callable taking any Info
 * @return the facts in slot order */
template <class T, class Get>
constexpr std::array<T, kCount> ByIndex(Get get) {
    std::array<T, kCount> out{};
    ForEach([&](auto info) { out[info.index] = get(info); });
    return out;
}

/** The member names of the slots, by index ("OnDial"). */
inline constexpr auto kMembers = ByIndex<std::string_view>([](auto i) { return i.member; });
/** The event names of the slots, by index ("Dial"). */
inline constexpr auto kNames = ByIndex<std::string_view>([](auto i) { return i.name; });
/** The shapes of the slots, by index. */
inline constexpr auto kShapes = ByIndex<Shape>([](auto i) { return i.shape; });
/** The C parameters of the slots after context, by index, as the list
 * writes them ("(uint16_t userId, uint16_t code)"). */
inline constexpr auto kParameters = ByIndex<std::string_view>([](auto i) { return i.parameters; });

/** The number of items of a parenthesised list as the message list writes
 * it: "(int a, char *b)" or "(a, b)".
 * @param list the list, its parentheses included
 * @return its items; 0 for "()" */
constexpr int ItemCount(std::string_view list) {
    if (!list.empty() && list.front() == '(') list.remove_prefix(1);
    if (!list.empty() && list.back() == ')') list.remove_suffix(1);
    if (list.find_first_not_of(' ') == std::string_view::npos) return 0;
    int n = 1;
    for (char c : list) n += c == ',' ? 1 : 0;
    return n;
}

/** The name of an item of such a list: its last identifier ("b" of
 * "char *b").
 * @param list the list, its parentheses included
 * @param n the item, from 0; below ItemCount(list)
 * @return the name */
constexpr std::string_view ItemName(std::string_view list, int n) {
    const auto isName = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    };
    if (!list.empty() && list.front() == '(') list.remove_prefix(1);
    for (int i = 0; i < n; ++i) list.remove_prefix(list.find(',') + 1);
    list = list.substr(0, list.find(','));
    while (!list.empty() && !isName(list.back())) list.remove_suffix(1);
    std::size_t start = list.size();
    while (start > 0 && isName(list[start - 1])) --start;
    return list.substr(start);
}

/** The index of the slot whose member is named member ("OnDial").
 * @param member a member name of ctel_Handlers
 * @return the index; -1 for a name that no slot has ("none") */
constexpr int IndexOf(std::string_view member) {
    for (std::size_t i = 0; i < kCount; ++i)
        if (kMembers[i] == member) return static_cast<int>(i);
    return -1;
}

/** The position of a slot's C parameter among those after context.
 * @param index the slot
 * @param name the parameter's name in the list ("code")
 * @return its position from 0; -1 when the slot has none of that name */
constexpr int ParameterIndex(std::size_t index, std::string_view name) {
    if (index >= kCount) return -1;
    for (int i = 0; i < ItemCount(kParameters[index]); ++i)
        if (ItemName(kParameters[index], i) == name) return i;
    return -1;
}

/** The callable of a slot of shape S and C handler type CFn, in the types
 * of a C++ layer: Types::Pass<T> is the type an argument of type T reaches
 * it as (ctel.hpp passes owned pointers in their owners),
 * Types::Function<A...> a callable taking A..., Types::Records<T> the
 * records a callable keeps and Types::Lent<T> those it is lent. A reserved
 * slot has none. */
template <Shape S, class CFn, class Types>
struct CallableOf {
    /** NoCallable: the slot is never called. */
    using type = NoCallable;
};
/// @cond
template <class Types, class... A>
struct CallableOf<Shape::args, int (*)(void *, A...), Types> {
    using type = typename Types::template Function<typename Types::template Pass<A>...>;
};
template <class Types, class N, class T>
struct CallableOf<Shape::records, int (*)(void *, N, T **), Types> {
    using type = typename Types::template Function<typename Types::template Records<T>>;
};
template <class Types, class N, class T>
struct CallableOf<Shape::lent, int (*)(void *, N, T **), Types> {
    using type = typename Types::template Function<typename Types::template Lent<T>>;
};
template <class Types, class... A>
struct CallableOf<Shape::closed, int (*)(void *, ctel_Client *, A...), Types> {
    using type = typename Types::template Function<A...>;
};
template <class Types, class Zero, class... A>
struct CallableOf<Shape::nozero, int (*)(void *, Zero, A...), Types> {
    using type = typename Types::template Function<typename Types::template Pass<A>...>;
};
/// @endcond

/** The callable of slot I in the types of a C++ layer (see CallableOf). */
template <std::size_t I, class Types>
using Callable = typename CallableOf<Info<I>::shape, typename Info<I>::CFn, Types>::type;

}  // namespace slot
}  // namespace ctel
