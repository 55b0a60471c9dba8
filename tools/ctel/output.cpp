/*
 * Renders events as text or as JSON lines, writes them to a stdio stream, and converts text
 * between UTF-8 and Latin-1. Text and JsonLine both walk the same ordered field object, and Print
 * picks one of them, writes it and flushes. The first write error is stored as an errno value,
 * after which Print does nothing. The error surfaces only when a caller runs Check, which throws
 * it as a CliError. WireText builds on FromUtf8 and throws for text that cannot go into a wire
 * field.
 */
#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "session.h"

namespace cli {

const Json &Event::operator[](const char *key) const {
    // The function returns a reference, so the null given for a missing key has to outlive the
    // call.
    static const Json kNull;
    const auto it = fields.find(key);
    return it == fields.end() ? kNull : *it;
}

namespace {

// Arrays of scalars pass through here too and come out compact, as in [1,2]. The replace handler
// puts U+FFFD for invalid UTF-8, where the default handler would throw.
std::string Scalar(const Json &v) {
    // Strings are quoted (and escaped) as in JSON, so that empty strings,
    // spaces and control characters stay visible.
    return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool IsScalar(const Json &v) { return !v.is_object() && !v.is_array(); }

// True for an empty array, which therefore prints inline as key=[].
bool AllScalars(const Json &v) {
    for (const auto &x : v)
        if (!IsScalar(x)) return false;
    return true;
}

void Line(std::string &out, int depth, const std::string &head, const Json &obj);

// key=value for each scalar (and each array of scalars) of obj; nested
// objects and arrays of objects on lines of their own below.
void Fields(std::string &out, int depth, const Json &obj) {
    for (const auto &[k, v] : obj.items())
        if (IsScalar(v) || (v.is_array() && AllScalars(v))) out += " " + k + "=" + Scalar(v);
    // A second pass, because Line starts a new output line: a scalar appended after a nested
    // object would land on that object's line.
    for (const auto &[k, v] : obj.items()) {
        if (v.is_object()) {
            Line(out, depth + 1, k + ":", v);
        } else if (v.is_array() && !AllScalars(v)) {
            std::size_t i = 0;
            for (const auto &x : v) {
                // One element that is not a scalar sends the whole array here. For a key k,
                // [1,{"a":2}] gives "k[0]: value=1" and "k[1]: a=2"; the wrapping in an object is
                // needed because Line prints fields.
                const std::string head = k + "[" + std::to_string(i++) + "]:";
                if (x.is_object())
                    Line(out, depth + 1, head, x);
                else
                    Line(out, depth + 1, head, Json::object({{"value", x}}));
            }
        }
    }
}

void Line(std::string &out, int depth, const std::string &head, const Json &obj) {
    // The newline comes first, so the finished text has none at its end.
    out += '\n';
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += head;
    Fields(out, depth, obj);
}

}  // namespace

std::string Printer::Text(const Event &e) {
    std::string out = e.name + ":";
    Fields(out, 0, e.fields);
    return out;
}

std::string Printer::JsonLine(const Event &e) {
    Json j = Json::object();
    j["event"] = e.name;
    // Insertion order is kept, so event comes first and the fields follow in their own order.
    for (const auto &[k, v] : e.fields.items()) j[k] = v;
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void Printer::Print(const Event &e) const {
    if (writeErrno_ != 0) return;
    const std::string s = json_ ? JsonLine(e) + '\n' : Text(e) + '\n';
    // A failing stdio call need not set errno. Clearing it keeps a stale value from being
    // reported, and EIO stands in when it stays 0.
    errno = 0;
    if (std::fwrite(s.data(), 1, s.size(), out_) != s.size() || std::fflush(out_) != 0)
        writeErrno_ = errno != 0 ? errno : EIO;
}

void Printer::Check(bool finish) const {
    // Skipped after an earlier error, so that the first cause is the one reported.
    if (finish && writeErrno_ == 0 && std::fflush(out_) != 0)
        writeErrno_ = errno != 0 ? errno : EIO;
    if (writeErrno_ != 0)
        throw CliError(kExitFailure,
                       std::string("cannot write the output: ") + std::strerror(writeErrno_));
}

std::string Latin1ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // A Latin-1 byte equals its code point, so two bytes are enough: 0xE9 becomes C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

Json Latin1(const char *text) {
    if (text == nullptr) return nullptr;
    return Latin1ToUtf8(text);
}

Latin1Text FromUtf8(std::string_view in) {
    Latin1Text out;
    out.text.reserve(in.size());
    // The header counts characters while the body moves i by the length of each sequence, so the
    // count is also right after the ASCII continue.
    for (std::size_t i = 0; i < in.size(); ++out.chars) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (c < 0x80) {
            out.text += static_cast<char>(c);
            ++i;
            continue;
        }
        // The sequence's length from its lead byte; overlong forms (C0, C1,
        // E0 80.., F0 80..) and surrogates are not UTF-8.
        const std::size_t n = c >= 0xC2 && c <= 0xDF   ? 2
                              : c >= 0xE0 && c <= 0xEF ? 3
                              : c >= 0xF0 && c <= 0xF4 ? 4
                                                       : 0;
        uint32_t cp = n == 2 ? c & 0x1Fu : n == 3 ? c & 0x0Fu : c & 0x07u;
        // A sequence cut off by the end of the input fails here, before the loop could read past
        // it.
        bool valid = n != 0 && i + n <= in.size();
        for (std::size_t k = 1; valid && k < n; ++k) {
            const auto b = static_cast<unsigned char>(in[i + k]);
            valid = (b & 0xC0) == 0x80;
            cp = (cp << 6) | (b & 0x3Fu);
        }
        // The lead byte alone cannot rule these out: E0 80 80 decodes to 0, ED A0 80 to the
        // surrogate U+D800, and F4 90 80 80 to 0x110000.
        if (valid && ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
                      (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
            valid = false;
        if (!valid) {
            out.fault = "invalid UTF-8 at byte " + std::to_string(i + 1);
            return out;
        }
        if (cp > 0xFF) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
            out.fault = '\'';
            out.fault.append(in.substr(i, n));
            out.fault += "' (";
            out.fault += code;
            out.fault += ") is not a Latin-1 character";
            return out;
        }
        // C3 A9, for example, gives (0x03 << 6) | 0x29 = 0xE9, stored as one byte.
        out.text += static_cast<char>(cp);
        i += n;
    }
    return out;
}

std::string WireText(std::string_view what, std::string_view text, std::size_t limit, bool bytes) {
    const std::string name(what);
    Latin1Text t;
    if (bytes) {
        t.text = std::string(text);
        t.chars = text.size();
    } else {
        t = FromUtf8(text);
        if (!t.fault.empty()) throw CliError(kExitUsage, name + ": " + t.fault);
    }
    // Converted text has one byte per character, so this size serves both units. Text of exactly
    // limit passes.
    if (t.text.size() > limit)
        throw CliError(kExitUsage, name + ": at most " + std::to_string(limit) +
                                       (bytes ? " bytes, not " : " characters, not ") +
                                       std::to_string(t.chars));
    return t.text;
}

std::string Hex(std::span<const uint8_t> bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The space goes before each byte but the first, so there is none at the end and empty
        // input gives an empty string.
        if (i) out += ' ';
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xF];
    }
    return out;
}

}  // namespace cli
