// phonebook: the device's local phone-book store, read and written directly
// through the library; no daemon is needed. Entries are XML; a book is
// named by its id (default: the --user id; the local lists are books 0
// and 255).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "events.h"
#include "trace.h"
#include "xml_check.h"

namespace cli {

namespace {

// --book, shared by the subcommands.
struct BookArg {
    unsigned book = 0;
    CLI::Option *opt = nullptr;
};

struct BookArgs {
    std::shared_ptr<BookArg> book;
    unsigned id = 0;
    CLI::Option *idOpt = nullptr;
    std::string file, category;
};

uint16_t BookOf(const Session &s, const BookArgs &a) {
    return static_cast<uint16_t>(a.book->opt->count() > 0 ? a.book->book : s.options().user);
}

std::string Outcome(int32_t r) { return r >= 0 ? "ok" : ErrorName(r); }

std::string Describe(int32_t r) {
    switch (r) {
        case CTEL_ERR_NOTFOUND: return "no such entry";
        case CTEL_ERR_06: return "the book is locked by another process";
        case CTEL_ERR_0C: return "no room left (book or disk full)";
        case CTEL_ERR_0A: return "the store stayed busy";
        case CTEL_ERR_FORMAT: return "a bad or unreadable entry text, or a damaged store";
        case CTEL_ERR_TOOBIG: return "the entry text is too long";
        case CTEL_ERR_INVALID: return "a bad argument";
        case CTEL_ERR_NOMEM: return "out of memory";
        default: return "the store failed";
    }
}

std::string Failure(const std::string &what, int32_t r) {
    return "phone book at " + StorePath() + ": " + what + ": " + Describe(r) + " (" + ErrorName(r) +
           ")";
}

void Check(const std::string &what, int32_t r) {
    if (r < 0) throw CliError(kExitFailure, Failure(what, r));
}

struct XmlDelete {
    void operator()(mxml_node_t *n) const { mxmlDelete(n); }
};
using Xml = std::unique_ptr<mxml_node_t, XmlDelete>;

// The first element that is not a declaration, a comment or a directive.
mxml_node_t *RootElement(mxml_node_t *tree) {
    for (mxml_node_t *n = tree; n != nullptr; n = mxmlWalkNext(n, tree, MXML_DESCEND)) {
        if (mxmlGetType(n) != MXML_ELEMENT) continue;
        const char *name = mxmlGetElement(n);
        if (name != nullptr && name[0] != '?' && name[0] != '!') return n;
    }
    return nullptr;
}

// The text of a tree, on one line as the store keeps it.
std::string Serialise(mxml_node_t *tree) {
    mxmlSetWrapMargin(0);
    char *text = mxmlSaveAllocString(tree, MXML_NO_CALLBACK);
    mxmlSetWrapMargin(72);
    if (text == nullptr) throw CliError(kExitFailure, "cannot write the entry as text");
    std::string out(text);
    std::free(text);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

Event EntryEvent(uint16_t book, uint16_t id, mxml_node_t *tree) {
    mxml_node_t *root = RootElement(tree);
    const char *category = root != nullptr ? mxmlElementGetAttr(root, "category") : nullptr;
    // Mini-XML trees hold UTF-8: no conversion for output.
    return Event{"BookEntry",
                 {{"book", book},
                  {"entry_id", id},
                  {"category", category != nullptr ? Json(category) : Json(nullptr)},
                  {"xml", Serialise(tree)}}};
}

std::string ReadOp(uint16_t book, uint16_t id) {
    return "read book " + std::to_string(book) + " entry " + std::to_string(id);
}

// Reads one entry into tree (null after a failure); the library's result.
// A missing entry is traced only when missingTraced.
int32_t TryReadEntry(const Session &s, uint16_t book, uint16_t id, Xml &tree, bool missingTraced) {
    mxml_node_t *raw = nullptr;
    const int32_t r = ctel_Book_EntryReq(book, id, &raw, 0);
    tree.reset(raw);
    if (s.tracer() != nullptr && (missingTraced || r != CTEL_ERR_NOTFOUND))
        s.tracer()->Store(ReadOp(book, id) + ": " + Outcome(r),
                          tree ? Serialise(tree.get()).c_str() : nullptr);
    return r;
}

Xml ReadEntry(const Session &s, uint16_t book, uint16_t id) {
    Xml tree;
    Check(ReadOp(book, id), TryReadEntry(s, book, id, tree, true));
    return tree;
}

// The most put reads. The store takes an entry text of less than 64 KiB
// in Latin-1; a file holds it in UTF-8 (two bytes for a character above
// 127), with character references and a prolog and comments that are not
// stored, so it may be longer: a file up to 1 MiB is read, and the store's
// own limit holds for what is stored.
constexpr std::size_t kEntryFileMax = std::size_t{1} << 20;

// The whole file (stdin for "-"), reading at most one byte past
// kEntryFileMax. CliError naming the file and the reason when it cannot be
// read (no permission, a directory), is no regular file (a device or a
// FIFO, which stdin takes) or is too long.
std::string ReadInput(const std::string &file) {
    const bool stdinFile = file == "-";
    const std::string name = stdinFile ? "stdin" : file;
    const std::string limit =
        ": a phone-book file has at most " + std::to_string(kEntryFileMax) + " bytes";
    // Non-blocking: a FIFO is refused, not waited on for a writer.
    const int fd =
        stdinFile ? STDIN_FILENO : ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw CliError(kExitFailure, name + ": cannot read: " + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() {
            if (fd != STDIN_FILENO) ::close(fd);
        }
    } const closer{fd};
    if (!stdinFile) {
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            throw CliError(kExitFailure, name + ": cannot read: " + std::strerror(errno));
        if (S_ISDIR(st.st_mode))
            throw CliError(kExitFailure, name + ": cannot read: " + std::strerror(EISDIR));
        if (!S_ISREG(st.st_mode))
            throw CliError(
                kExitFailure,
                name + ": not a regular file (a device or a pipe is read from stdin, -)");
        if (static_cast<uint64_t>(st.st_size) > kEntryFileMax)
            throw CliError(kExitFailure,
                           name + ": " + std::to_string(st.st_size) + " bytes" + limit);
    }
    std::string text;
    char buf[65536];
    while (text.size() <= kEntryFileMax) {
        const std::size_t want = std::min(sizeof buf, kEntryFileMax + 1 - text.size());
        const ssize_t n = ::read(fd, buf, want);
        if (n > 0)
            text.append(buf, static_cast<std::size_t>(n));
        else if (n == 0)
            break;
        else if (errno != EINTR)
            throw CliError(kExitFailure, name + ": cannot read: " + std::strerror(errno));
    }
    if (text.size() > kEntryFileMax) throw CliError(kExitFailure, name + ": too long" + limit);
    return text;
}

// Entry ids are 16-bit; CTEL_NO_ENTRY (65535) names no entry, so it is
// taken for none: --id 65535 would write a new entry instead.
CLI::App *WithId(CLI::App *cmd, BookArgs &a, bool required) {
    a.idOpt = cmd->add_option(required ? "id" : "--id", a.id,
                              required ? "entry id, 0 to 65534"
                                       : "entry id to replace, 0 to 65534 (default: a new entry)")
                  ->check(CLI::Range(0u, CTEL_NO_ENTRY - 1u));
    if (required) a.idOpt->required();
    return cmd;
}

}  // namespace

void AddPhoneBookCommands(CLI::App &app, Selected &sel) {
    auto *pb = app.add_subcommand("phonebook", "The local phone book (no daemon needed)");
    pb->alias("pb");
    pb->require_subcommand(1);
    auto bookArg = std::make_shared<BookArg>();
    bookArg->opt = AddU16(*pb, "--book", bookArg->book, "book id (default: the --user id)");
    auto args = [bookArg] {
        auto made = std::make_shared<BookArgs>();
        made->book = bookArg;
        return made;
    };

    OnSelect(pb->add_subcommand("info", "Number of entries"), sel, [a = args()](Session &s) {
        const uint16_t book = BookOf(s, *a);
        const int32_t r = ctel_Book_InfoReq(book, 0, 0, 0);
        Check("count book " + std::to_string(book), r);
        s.printer().Print(Event{"BookInfo", {{"book", book}, {"entry_count", r}}});
    });
    OnSelect(pb->add_subcommand("list", "Every entry of the book"), sel, [a = args()](Session &s) {
        const uint16_t book = BookOf(s, *a);
        const int32_t count = ctel_Book_InfoReq(book, 0, 0, 0);
        Check("count book " + std::to_string(book), count);
        s.printer().Print(Event{"BookInfo", {{"book", book}, {"entry_count", count}}});
        // The store has no listing: ids are tried in order until every
        // entry it counted was found. An entry that cannot be read is
        // reported and passed over; the others are still listed.
        int32_t found = 0, unreadable = 0;
        for (uint32_t id = 0; id < CTEL_NO_ENTRY && found < count; ++id) {
            Xml tree;
            const int32_t r = TryReadEntry(s, book, static_cast<uint16_t>(id), tree, false);
            if (r == CTEL_ERR_NOTFOUND) continue;
            ++found;
            if (r < 0) {
                std::fprintf(stderr, "ctel: %s\n",
                             Failure(ReadOp(book, static_cast<uint16_t>(id)), r).c_str());
                ++unreadable;
                continue;
            }
            s.printer().Print(EntryEvent(book, static_cast<uint16_t>(id), tree.get()));
        }
        if (unreadable != 0)
            throw CliError(kExitFailure, "phone book at " + StorePath() + ": list book " +
                                             std::to_string(book) + ": " +
                                             std::to_string(unreadable) + " of " +
                                             std::to_string(found) + " entries could not be read");
    });
    {
        auto a = args();
        auto cmd = WithId(pb->add_subcommand("get", "One entry"), *a, true);
        OnSelect(cmd, sel, [a](Session &s) {
            const uint16_t book = BookOf(s, *a), id = static_cast<uint16_t>(a->id);
            Xml tree = ReadEntry(s, book, id);
            s.printer().Print(EntryEvent(book, id, tree.get()));
        });
    }
    {
        auto a = args();
        auto *cmd = pb->add_subcommand("put", "Write an entry from an XML file (- for stdin)");
        cmd->add_option("file", a->file, "the XML file, UTF-8")->type_name("FILE")->required();
        WithId(cmd, *a, false);
        OnSelect(cmd, sel, [a](Session &s) {
            const uint16_t book = BookOf(s, *a);
            const std::string text = ReadInput(a->file);
            const std::string name = a->file == "-" ? "stdin" : a->file;
            const XmlCheck xml = CheckXml(text);
            if (!xml.fault.empty())
                throw CliError(kExitFailure, name +
                                                 (xml.lost ? ": not stored as written: "
                                                           : ": not a well-formed XML entry: ") +
                                                 xml.fault);
            // The entry is the element alone: the prolog and comments around
            // it are not stored.
            const std::string element = text.substr(xml.begin, xml.end - xml.begin);
            Xml tree(mxmlLoadString(nullptr, element.c_str(), MXML_OPAQUE_CALLBACK));
            if (!tree || RootElement(tree.get()) == nullptr)
                throw CliError(kExitFailure, name + ": not an XML entry");
            uint16_t id = a->idOpt->count() > 0 ? static_cast<uint16_t>(a->id) : CTEL_NO_ENTRY;
            const int32_t r = ctel_Book_WriteReq(book, &id, tree.get(), 0);
            const std::string op = "write book " + std::to_string(book) + " entry " +
                                   (a->idOpt->count() > 0 ? std::to_string(a->id) : "new");
            if (s.tracer() != nullptr)
                s.tracer()->Store(op + ": " + Outcome(r), Serialise(tree.get()).c_str());
            Check(op, r);
            s.printer().Print(Event{"BookWrite", {{"book", book}, {"entry_id", id}}});
        });
    }
    {
        auto a = args();
        auto cmd = WithId(pb->add_subcommand("remove", "Delete an entry"), *a, true);
        OnSelect(cmd, sel, [a](Session &s) {
            const uint16_t book = BookOf(s, *a), id = static_cast<uint16_t>(a->id);
            const std::string op =
                "delete book " + std::to_string(book) + " entry " + std::to_string(id);
            const int32_t r = ctel_Book_RemoveReq(book, id, 0, 0);
            if (s.tracer() != nullptr) s.tracer()->Store(op + ": " + Outcome(r), nullptr);
            Check(op, r);
            s.printer().Print(Event{"BookRemove", {{"book", book}, {"entry_id", id}}});
        });
    }
    {
        auto a = args();
        auto *cmd = pb->add_subcommand("delete-category", "Delete every entry of a category");
        cmd->add_option("category", a->category, "the category (the root's category attribute)")
            ->required();
        OnSelect(cmd, sel, [a](Session &s) {
            const uint16_t book = BookOf(s, *a);
            const std::string category = Arg(s, "category", a->category, std::string::npos);
            const std::string op = "delete category of book " + std::to_string(book);
            const int32_t r = ctel_Book_DelCategory(book, category.c_str(), nullptr, 0);
            if (s.tracer() != nullptr) s.tracer()->Store(op + ": " + Outcome(r), nullptr);
            Check(op, r);
            s.printer().Print(
                Event{"BookDeleteCategory", {{"book", book}, {"category", a->category}}});
        });
    }
    OnSelect(pb->add_subcommand("clear", "Delete every entry of the book"), sel,
             [a = args()](Session &s) {
                 const uint16_t book = BookOf(s, *a);
                 const std::string op = "delete every entry of book " + std::to_string(book);
                 const int32_t r = ctel_Book_DelBook(book, 0, 0, 0);
                 if (s.tracer() != nullptr) s.tracer()->Store(op + ": " + Outcome(r), nullptr);
                 Check(op, r);
                 s.printer().Print(Event{"BookClear", {{"book", book}}});
             });
}

}  // namespace cli
