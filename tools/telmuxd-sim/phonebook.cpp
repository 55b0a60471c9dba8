/*
 * Picks one number, and the name that goes with it, out of a phone-book entry held as marked-up
 * text. LookUpBookNumber reads the entry from the store, copies it and hands it to NumberInEntry,
 * which scans it with Elements once for numbers and once for names; the content found passes
 * through Unescape. Tags are found by plain text search, not by a full XML parser. Built without
 * SIM_WITH_PHONEBOOK, the lookup finds nothing, while NumberInEntry still works.
 */
#include "phonebook.h"

#include <cstring>

#ifdef SIM_WITH_PHONEBOOK
#include "pbstore.h"
#endif

namespace sim {
namespace {

// The text of an element's content with the five named references
// decoded; other markup inside is left as it is.
std::string Unescape(std::string_view s) {
    static constexpr std::pair<std::string_view, char> kRefs[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    // Decoded characters go to out and are not scanned again, so an escaped ampersand followed by
    // "lt;" stays as those four characters and does not turn into a less-than sign.
    for (std::size_t i = 0; i < s.size();) {
        bool done = false;
        for (const auto &[ref, c] : kRefs)
            if (s.substr(i).starts_with(ref)) {
                out += c;
                i += ref.size();
                done = true;
                break;
            }
        if (!done) out += s[i++];
    }
    // Content of nothing but white space comes out empty, which NumberInEntry then treats as no
    // number.
    const std::size_t first = out.find_first_not_of(" \t\r\n");
    const std::size_t last = out.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : out.substr(first, last - first + 1);
}

// The contents of the elements named tag, in document order.
std::vector<std::string> Elements(std::string_view text, std::string_view tag) {
    std::vector<std::string> out;
    std::string open = "<", close = "</";
    open += tag;
    close += tag;
    close += '>';
    for (std::size_t at = text.find(open); at != std::string_view::npos;
         at = text.find(open, at + 1)) {
        const std::size_t after = at + open.size();
        if (after >= text.size() ||
            (text[after] != '>' && text[after] != ' ' && text[after] != '\t' &&
             text[after] != '\n' && text[after] != '/'))
            continue;  // a longer name, as <numbers>
        const std::size_t gt = text.find('>', after);
        if (gt == std::string_view::npos) break;
        if (text[gt - 1] == '/') {  // <number/>: empty
            // An empty element still takes its place in the list, so later indexes hold: with an
            // empty first number and 5 in the second, index 1 gives 5.
            out.emplace_back();
            continue;
        }
        const std::size_t end = text.find(close, gt + 1);
        if (end == std::string_view::npos) break;
        out.push_back(Unescape(text.substr(gt + 1, end - gt - 1)));
    }
    return out;
}

}  // namespace

std::optional<BookNumber> NumberInEntry(std::string_view text, uint16_t numberIndex) {
    const std::vector<std::string> numbers = Elements(text, "number");
    if (numberIndex >= numbers.size() || numbers[numberIndex].empty()) return std::nullopt;
    const std::vector<std::string> names = Elements(text, "name");
    return BookNumber{numbers[numberIndex], names.empty() ? std::string() : names[0]};
}

std::optional<BookNumber> LookUpBookNumber(uint8_t book, uint16_t entryId, uint16_t numberIndex) {
#ifdef SIM_WITH_PHONEBOOK
    char *text = nullptr;
    if (pb_read_entry_latin1(book, entryId, &text, 0) != PB_OK || text == nullptr)
        return std::nullopt;
    const std::string entry(text);
    // entry is a copy, so the buffer can go back before the text is parsed.
    pb_free_buffer(text);
    return NumberInEntry(entry, numberIndex);
#else
    (void)book;
    (void)entryId;
    (void)numberIndex;
    return std::nullopt;
#endif
}

}  // namespace sim
