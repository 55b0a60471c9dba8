#include "output.h"

namespace cli {

const Json &Event::operator[](const char *key) const {
    static const Json kNull;
    const auto it = fields.find(key);
    return it == fields.end() ? kNull : *it;
}

namespace {

std::string Scalar(const Json &v) {
    // Strings are quoted (and escaped) as in JSON, so that empty strings,
    // spaces and control characters stay visible.
    return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool IsScalar(const Json &v) { return !v.is_object() && !v.is_array(); }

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
    for (const auto &[k, v] : obj.items()) {
        if (v.is_object()) {
            Line(out, depth + 1, k + ":", v);
        } else if (v.is_array() && !AllScalars(v)) {
            std::size_t i = 0;
            for (const auto &x : v) {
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
    for (const auto &[k, v] : e.fields.items()) j[k] = v;
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void Printer::Print(const Event &e) const {
    const std::string s = json_ ? JsonLine(e) : Text(e);
    std::fputs(s.c_str(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

std::string Latin1ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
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

std::string ToLatin1(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        // Two-byte sequences C2 80 to C3 BF are U+0080 to U+00FF.
        if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size() &&
            (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            out += static_cast<char>(((c & 0x03) << 6) |
                                     (static_cast<unsigned char>(text[i + 1]) & 0x3F));
            ++i;
            continue;
        }
        return std::string(text);  // not Latin-1 as UTF-8: keep the bytes
    }
    return out;
}

std::string Hex(std::span<const uint8_t> bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ' ';
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xF];
    }
    return out;
}

}  // namespace cli
