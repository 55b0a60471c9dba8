// The layouts of ctel_messages.def, read one way by everything in C++: the
// library checks its request formats against them, the trace walks frames
// with them, the simulator and its tests read fields by name with them.
//
// A layout is words separated by single spaces (the syntax is the list's
// header comment). WellFormed checks one at compile time; Walker walks a
// frame's payload field by field, each with its name, and never reads past
// the frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace libctel::layout {

// What a word of a layout is.
enum class Kind : uint8_t {
    kBad,      // no word of the syntax
    kU8,       // u8
    kU16,      // u16, little-endian
    kU32,      // u32, little-endian
    kText,     // tN: N bytes, NUL-padded
    kBytes8,   // s8: an 8-bit length, then the bytes
    kBytes16,  // s16: a 16-bit length, then the bytes
    kCount8,   // n8[ ... ]: an 8-bit count, then that many groups
    kCount16,  // n16[ ... ]: a 16-bit count, then that many groups
    kRepeat,   // N[ ... ]: N groups
    kSwitch,   // u8?V[ ... ]: a byte; the group follows when the byte is V
    kCase,     // ?V[ ... ]: after a switch's group, the one for other values
    kClose,    // ]
};

// Groups nest at most this deep.
inline constexpr std::size_t kMaxDepth = 4;

// One word, split into its parts.
struct Word {
    Kind kind = Kind::kBad;
    std::string_view name;  // after ":"; empty when it has none
    uint32_t n = 0;         // kText: its bytes; kRepeat: its groups
    uint32_t lo = 0;        // kSwitch, kCase: the values its group follows
    uint32_t hi = 0;        // for, lo to hi
};

constexpr bool OpensGroup(Kind k) noexcept {
    return k == Kind::kCount8 || k == Kind::kCount16 || k == Kind::kRepeat || k == Kind::kSwitch ||
           k == Kind::kCase;
}

// The first word of rest, which then holds what follows it. An empty word
// comes of an empty rest or of a space too many.
constexpr std::string_view NextWord(std::string_view &rest) noexcept {
    const std::size_t space = rest.find(' ');
    const std::string_view word = rest.substr(0, space);
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    return word;
}

namespace detail {

// A decimal number of 1 to 5 digits, or -1.
constexpr int64_t Number(std::string_view digits) noexcept {
    if (digits.empty() || digits.size() > 5) return -1;
    int64_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// V of u8?V and ?V: a byte value or a range A-B; false when it is none.
constexpr bool Values(std::string_view text, uint32_t &lo, uint32_t &hi) noexcept {
    const std::size_t dash = text.find('-');
    const int64_t a = Number(text.substr(0, dash));
    const int64_t b = dash == std::string_view::npos ? a : Number(text.substr(dash + 1));
    if (a < 0 || b < a || b > 0xff) return false;
    lo = static_cast<uint32_t>(a);
    hi = static_cast<uint32_t>(b);
    return true;
}

constexpr bool IsName(std::string_view s) noexcept {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

}  // namespace detail

// The parts of one word; kind kBad when it is none of the syntax.
constexpr Word Classify(std::string_view text) noexcept {
    Word w;
    if (text == "]") {
        w.kind = Kind::kClose;
        return w;
    }
    const bool group = text.ends_with('[');
    if (group) text.remove_suffix(1);
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
        w.name = text.substr(colon + 1);
        if (!detail::IsName(w.name)) return Word{};
        text = text.substr(0, colon);
    }
    Kind kind = Kind::kBad;
    if (group) {
        if (text == "n8") {
            kind = Kind::kCount8;
        } else if (text == "n16") {
            kind = Kind::kCount16;
        } else if (text.starts_with("u8?")) {
            if (detail::Values(text.substr(3), w.lo, w.hi)) kind = Kind::kSwitch;
        } else if (text.starts_with('?')) {
            if (w.name.empty() && detail::Values(text.substr(1), w.lo, w.hi)) kind = Kind::kCase;
        } else if (const int64_t n = detail::Number(text); n > 0) {
            kind = Kind::kRepeat;
            w.n = static_cast<uint32_t>(n);
        }
    } else if (text == "u8") {
        kind = Kind::kU8;
    } else if (text == "u16") {
        kind = Kind::kU16;
    } else if (text == "u32") {
        kind = Kind::kU32;
    } else if (text == "s8") {
        kind = Kind::kBytes8;
    } else if (text == "s16") {
        kind = Kind::kBytes16;
    } else if (text.starts_with('t')) {
        if (const int64_t n = detail::Number(text.substr(1)); n > 0) {
            kind = Kind::kText;
            w.n = static_cast<uint32_t>(n);
        }
    }
    w.kind = kind;
    if (kind == Kind::kBad) w.name = {};
    return w;
}

// The inside of the group whose head was just taken from rest, which then
// holds what follows the group's "]".
constexpr std::string_view TakeGroup(std::string_view &rest) noexcept {
    const std::string_view all = rest;
    std::size_t depth = 1;
    while (!rest.empty()) {
        const std::size_t at = all.size() - rest.size();
        const Word w = Classify(NextWord(rest));
        if (OpensGroup(w.kind)) ++depth;
        if (w.kind == Kind::kClose && --depth == 0)
            return all.substr(0, at == 0 ? 0 : at - 1);  // without the space before "]"
    }
    return all;  // not closed: WellFormed refuses such a layout
}

// Whether a layout follows the syntax: known words, single spaces, names
// of letters and digits, groups closed and at most kMaxDepth deep, a ?V
// group only right after a u8?V or ?V group, above its values.
constexpr bool WellFormed(std::string_view layout) noexcept {
    Word open[kMaxDepth]{};  // the heads of the groups the word is in
    std::size_t depth = 0;
    bool selecting = false;     // a switch or case group was just closed,
    uint32_t selectedUpTo = 0;  // for values up to this one
    if (layout.ends_with(' ')) return false;
    while (!layout.empty()) {
        const std::string_view text = NextWord(layout);
        const Word w = Classify(text);
        if (text.empty() || w.kind == Kind::kBad) return false;
        if (w.kind == Kind::kCase && (!selecting || w.lo <= selectedUpTo)) return false;
        selecting = false;
        if (w.kind == Kind::kClose) {
            if (depth == 0) return false;
            const Word &head = open[--depth];
            selecting = head.kind == Kind::kSwitch || head.kind == Kind::kCase;
            selectedUpTo = head.hi;
        } else if (OpensGroup(w.kind)) {
            if (depth == kMaxDepth) return false;
            open[depth++] = w;
        }
    }
    return depth == 0;
}

namespace detail {

// Where in a list of unnamed words a match can stand: word offsets. A
// layout's switches are few, so few are ever open at once.
struct Positions {
    static constexpr std::size_t kMost = 16;
    std::size_t at[kMost]{};
    std::size_t n = 0;
    constexpr void Add(std::size_t p) noexcept {
        for (std::size_t i = 0; i < n; ++i)
            if (at[i] == p) return;
        if (n < kMost) at[n++] = p;
    }
    constexpr void Add(const Positions &more) noexcept {
        for (std::size_t i = 0; i < more.n; ++i) Add(more.at[i]);
    }
};

// Whether the layout word text is the unnamed word u ("n16:count[" is
// "n16[").
constexpr bool SameWord(std::string_view text, std::string_view u) noexcept {
    const bool group = text.ends_with('[');
    if (group) text.remove_suffix(1);
    text = text.substr(0, text.find(':'));
    if (!group) return u == text;
    return u.size() == text.size() + 1 && u.starts_with(text) && u.ends_with('[');
}

// The positions after the word text, from each of from that has it next.
constexpr Positions Step(const Positions &from, std::string_view words,
                         std::string_view text) noexcept {
    Positions next;
    for (std::size_t i = 0; i < from.n; ++i) {
        if (from.at[i] >= words.size()) continue;
        std::string_view rest = words.substr(from.at[i]);
        const std::string_view u = NextWord(rest);
        if (SameWord(text, u)) next.Add(words.size() - rest.size());
    }
    return next;
}

// The positions where a match of layout, started at any of from, ends; a
// switch's byte is followed by any one of its groups, or by none.
constexpr Positions MatchFrom(std::string_view layout, std::string_view words,
                              Positions from) noexcept {
    while (!layout.empty() && from.n != 0) {
        const std::string_view text = NextWord(layout);
        if (Classify(text).kind != Kind::kSwitch) {
            from = Step(from, words, text);
            continue;
        }
        const Positions afterByte = Step(from, words, "u8");
        Positions ends = afterByte;
        ends.Add(MatchFrom(TakeGroup(layout), words, afterByte));
        for (std::string_view after = layout; Classify(NextWord(after)).kind == Kind::kCase;
             after = layout) {
            layout = after;
            ends.Add(MatchFrom(TakeGroup(layout), words, afterByte));
        }
        from = ends;
    }
    return from;
}

}  // namespace detail

// Whether unnamed layout words ("u8 t20 u8 u8 s8") are one way a frame of
// the layout can go: word by word, a switch's byte followed by one of its
// groups or none.
constexpr bool Fits(std::string_view layout, std::string_view words) noexcept {
    detail::Positions start;
    start.Add(0);
    const detail::Positions ends = detail::MatchFrom(layout, words, start);
    for (std::size_t i = 0; i < ends.n; ++i)
        if (ends.at[i] == words.size()) return true;
    return false;
}

// One field of a frame, as the walk meets it. A group's head that is on
// the wire (a count, a switch's byte) is a field too.
struct Field {
    std::string_view name;  // empty when the layout names none
    Kind kind = Kind::kBad;
    std::size_t offset = 0;  // of its first byte in the frame
    // Numbers, counts and switch bytes: the value; s8, s16: the length;
    // tN: its width.
    uint32_t value = 0;
    // tN, s8, s16: the text or data, cut where the frame ends.
    std::span<const uint8_t> bytes;
    bool whole = true;  // false: the frame ends inside it, and so does the walk
};

// Walks a layout over a frame from a byte on (the payload: after the
// 4-byte header). Fields past the end of the frame are absent: the walk
// ends where the bytes do, after a field the frame cuts short, or where
// the layout does. Groups of a count are walked while bytes are left.
class Walker {
public:
    Walker(std::string_view layout, std::span<const uint8_t> frame, std::size_t from) noexcept
        : frame_(frame), pos_(from < frame.size() ? from : frame.size()) {
        levels_[0] = Level{layout, layout, 0};
    }

    // The next field; false once the walk has ended.
    bool Next(Field &out) noexcept {
        while (!ended_) {
            Level &level = levels_[depth_];
            if (level.rest.empty()) {
                if (level.left > 0 && pos_ < frame_.size()) {
                    --level.left;
                    level.rest = level.body;
                } else if (depth_ == 0) {
                    ended_ = true;
                } else {
                    --depth_;
                }
                continue;
            }
            if (pos_ >= frame_.size()) break;
            const Word w = Classify(NextWord(level.rest));
            switch (w.kind) {
                case Kind::kU8:
                case Kind::kU16:
                case Kind::kU32: return Number(w, out);
                case Kind::kText: return Block(w, 0, w.n, out);
                case Kind::kBytes8: return Block(w, 1, 0, out);
                case Kind::kBytes16: return Block(w, 2, 0, out);
                case Kind::kRepeat: Enter(TakeGroup(level.rest), w.n); break;
                case Kind::kCount8:
                case Kind::kCount16:
                case Kind::kSwitch: return Head(w, level, out);
                case Kind::kCase:  // taken with its switch
                case Kind::kClose:
                case Kind::kBad: ended_ = true; break;
            }
        }
        ended_ = true;
        return false;
    }

    // The first byte the walk has not reached.
    std::size_t Offset() const noexcept { return pos_; }

private:
    struct Level {
        std::string_view rest, body;  // what is left of this group; all of it
        uint32_t left;                // groups still to come after this one
    };

    uint32_t Load(std::size_t at, std::size_t n) const noexcept {
        uint32_t v = 0;
        for (std::size_t i = 0; i < n && at + i < frame_.size(); ++i)
            v |= static_cast<uint32_t>(frame_[at + i]) << (8 * i);
        return v;
    }

    // Takes n bytes, or what is left of them; false when they were cut.
    bool Take(std::size_t n) noexcept {
        const bool whole = n <= frame_.size() - pos_;
        pos_ = whole ? pos_ + n : frame_.size();
        return whole;
    }

    static std::size_t Width(Kind k) noexcept {
        return k == Kind::kU32 ? 4 : (k == Kind::kU16 || k == Kind::kCount16) ? 2 : 1;
    }

    bool Number(const Word &w, Field &out) noexcept {
        out = Field{w.name, w.kind, pos_, Load(pos_, Width(w.kind)), {}, true};
        return Finish(out, Take(Width(w.kind)));
    }

    // A text of width bytes, or a block after its length of lengthBytes.
    bool Block(const Word &w, std::size_t lengthBytes, std::size_t width, Field &out) noexcept {
        out = Field{w.name, w.kind, pos_, static_cast<uint32_t>(width), {}, true};
        if (lengthBytes != 0) {
            out.value = Load(pos_, lengthBytes);
            if (!Take(lengthBytes)) return Finish(out, false);
            width = out.value;
        }
        const std::size_t at = pos_;
        const bool whole = Take(width);
        out.bytes = frame_.subspan(at, pos_ - at);
        return Finish(out, whole);
    }

    // A count or a switch's byte, and the groups that follow it.
    bool Head(const Word &w, Level &level, Field &out) noexcept {
        const Kind number = w.kind == Kind::kCount16 ? Kind::kU16 : Kind::kU8;
        out = Field{w.name, number, pos_, Load(pos_, Width(w.kind)), {}, true};
        std::string_view inside = TakeGroup(level.rest);
        if (!Take(Width(w.kind))) return Finish(out, false);
        if (w.kind != Kind::kSwitch) {
            Enter(inside, out.value);
            return true;
        }
        // The group of the byte's value among the switch's and its cases'.
        bool found = out.value >= w.lo && out.value <= w.hi;
        for (std::string_view after = level.rest;; after = level.rest) {
            const Word c = Classify(NextWord(after));
            if (c.kind != Kind::kCase) break;
            level.rest = after;
            const std::string_view group = TakeGroup(level.rest);
            if (!found && out.value >= c.lo && out.value <= c.hi) {
                inside = group;
                found = true;
            }
        }
        if (found) Enter(inside, 1);
        return true;
    }

    // Walks n groups of inside next.
    void Enter(std::string_view inside, uint32_t n) noexcept {
        if (n == 0) return;
        if (depth_ == kMaxDepth) {
            ended_ = true;  // deeper than WellFormed lets a layout be
            return;
        }
        levels_[++depth_] = Level{inside, inside, n - 1};
    }

    // Ends the walk after a field the frame cuts short.
    bool Finish(Field &out, bool whole) noexcept {
        if (!whole) {
            ended_ = true;
            out.whole = false;
        }
        return true;
    }

    std::span<const uint8_t> frame_;
    std::size_t pos_;
    Level levels_[kMaxDepth + 1]{};
    std::size_t depth_ = 0;
    bool ended_ = false;
};

// The first field called name in the walk of layout over a whole frame
// (its payload after the 4-byte header); false when the frame has none.
inline bool FindField(std::string_view layout, std::span<const uint8_t> frame,
                      std::string_view name, Field &out) noexcept {
    Walker w(layout, frame, 4);
    while (w.Next(out))
        if (out.name == name) return true;
    return false;
}

}  // namespace libctel::layout
