// The local phone book over the real store, each call beside the bare
// store call it makes with the same text, so that the difference is the
// library's own cost (Mini-XML and the Latin-1 conversion):
//
//   <Op>/Library   the ctel_Book_* call
//   <Op>/Store     the pb_* call it makes, with the stored text
//   Read/Floor     the store call and Mini-XML's load of the stored text,
//                  what any reader of the stored format does
//   List10000/Floor the same for every entry of the big book
//
//   Write        a new typical entry (about 300 bytes of XML)
//   Update       the same entry written again under its id
//   Read         the entry read back (into a tree, or as text)
//   List10000    a book of 10,000 entries counted and every entry read
//   Count/<book> counting a book: the counter row, not the entries (the
//                same time for 10,000 entries as for one)
//
// The store lives in a temporary TELMUX_ROOT (TMPDIR decides the disk);
// every write is a committed, synced transaction.
#include <mxml.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "ctel.h"
#include "pbstore.h"
#include "support/telmux_root.h"

namespace {

// Books: one per benchmark that writes, so that each starts alike.
constexpr uint16_t kWriteLibrary = 1, kWriteStore = 2;
constexpr uint16_t kUpdateLibrary = 3, kUpdateStore = 4;
constexpr uint16_t kReadBook = 5;
constexpr uint16_t kBigBook = 6;
constexpr uint16_t kSmallBook = 7;
constexpr int kBigBookEntries = 10000;

// <entry category="Familie"> with name, numbers, mail, address, birthday:
// 320 bytes stored.
mxml_node_t *TypicalEntry() {
    mxml_node_t *entry = mxmlNewElement(nullptr, "entry");
    mxmlElementSetAttr(entry, "category", "Familie");
    auto field = [entry](const char *name, const char *text, const char *type = nullptr) {
        mxml_node_t *node = mxmlNewElement(entry, name);
        if (type != nullptr) mxmlElementSetAttr(node, "type", type);
        mxmlNewOpaque(node, text);
    };
    field("name", "M\xC3\xBCller");
    field("first", "Hans-J\xC3\xBCrgen");
    field("number", "+49 30 1234567", "home");
    field("number", "+49 171 7654321", "mobile");
    field("number", "+49 30 9876543", "work");
    field("email", "hans-juergen.mueller@example.de");
    field("address", "K\xC3\xB6nigstra\xC3\x9F"
                     "e 12, 10115 Berlin");
    field("birthday", "1970-05-17");
    return entry;
}

// What the library hands the store for the typical entry, and the entry
// it was read from (set up once in main).
mxml_node_t *g_entry = nullptr;
std::string g_text;
std::string g_utf8;  // g_text in UTF-8
uint16_t g_readId = CTEL_NO_ENTRY;

void Write_Library(benchmark::State &state) {
    for (auto _ : state) {
        uint16_t id = CTEL_NO_ENTRY;
        if (ctel_Book_WriteReq(kWriteLibrary, &id, g_entry, 0) != 0) state.SkipWithError("write");
        benchmark::DoNotOptimize(id);
    }
}

void Write_Store(benchmark::State &state) {
    for (auto _ : state) {
        int32_t id = -1;
        if (pb_write_entry_latin1(kWriteStore, &id, g_text.c_str()) != PB_OK)
            state.SkipWithError("write");
        benchmark::DoNotOptimize(id);
    }
}

void Update_Library(benchmark::State &state) {
    uint16_t id = CTEL_NO_ENTRY;
    if (ctel_Book_WriteReq(kUpdateLibrary, &id, g_entry, 0) != 0)
        state.SkipWithError("first write");
    for (auto _ : state) {
        if (ctel_Book_WriteReq(kUpdateLibrary, &id, g_entry, 0) != 0) state.SkipWithError("update");
    }
}

void Update_Store(benchmark::State &state) {
    int32_t id = -1;
    if (pb_write_entry_latin1(kUpdateStore, &id, g_text.c_str()) != PB_OK)
        state.SkipWithError("first write");
    for (auto _ : state) {
        if (pb_write_entry_latin1(kUpdateStore, &id, g_text.c_str()) != PB_OK)
            state.SkipWithError("update");
    }
}

void Read_Library(benchmark::State &state) {
    for (auto _ : state) {
        mxml_node_t *tree = nullptr;
        if (ctel_Book_EntryReq(kReadBook, g_readId, &tree, 0) != 0) state.SkipWithError("read");
        mxmlDelete(tree);
    }
}

void Read_Store(benchmark::State &state) {
    for (auto _ : state) {
        char *text = nullptr;
        if (pb_read_entry_latin1(kReadBook, g_readId, &text, 0) != PB_OK)
            state.SkipWithError("read");
        pb_free_buffer(text);
    }
}

// The floor of a read: the store call, and Mini-XML's load of the stored
// text (in UTF-8, which Mini-XML reads: converted once, before the runs).
void Read_Floor(benchmark::State &state) {
    for (auto _ : state) {
        char *text = nullptr;
        if (pb_read_entry_latin1(kReadBook, g_readId, &text, 0) != PB_OK)
            state.SkipWithError("read");
        mxml_node_t *tree = mxmlLoadString(nullptr, g_utf8.c_str(), MXML_OPAQUE_CALLBACK);
        if (tree == nullptr) state.SkipWithError("load");
        mxmlDelete(tree);
        pb_free_buffer(text);
    }
}

// The big book holds ids 0 to 9,999.
void List10000_Library(benchmark::State &state) {
    for (auto _ : state) {
        const int32_t count = ctel_Book_InfoReq(kBigBook, 0, 0, 0);
        if (count != kBigBookEntries) state.SkipWithError("count");
        for (int32_t id = 0; id < count; ++id) {
            mxml_node_t *tree = nullptr;
            if (ctel_Book_EntryReq(kBigBook, static_cast<uint16_t>(id), &tree, 0) != 0)
                state.SkipWithError("read");
            mxmlDelete(tree);
        }
    }
}

// The count and the store call for every entry of the big book; with
// load, Mini-XML's load of each entry's text too: the floor of a list,
// the floor of a read for every entry (each holds the typical entry's text).
void ListThroughStore(benchmark::State &state, bool load) {
    for (auto _ : state) {
        uint16_t counts[2] = {0, 0};
        if (pb_get_num_entries(kBigBook, counts, 0, 0) != PB_OK || counts[1] != kBigBookEntries)
            state.SkipWithError("count");
        for (uint16_t id = 0; id < counts[1]; ++id) {
            char *text = nullptr;
            if (pb_read_entry_latin1(kBigBook, id, &text, 0) != PB_OK) state.SkipWithError("read");
            if (load) {
                mxml_node_t *tree = mxmlLoadString(nullptr, g_utf8.c_str(), MXML_OPAQUE_CALLBACK);
                if (tree == nullptr) state.SkipWithError("load");
                mxmlDelete(tree);
            }
            pb_free_buffer(text);
        }
    }
}
void List10000_Store(benchmark::State &state) { ListThroughStore(state, false); }
void List10000_Floor(benchmark::State &state) { ListThroughStore(state, true); }

void Count(benchmark::State &state) {
    const auto book = static_cast<uint16_t>(state.range(0));
    const int32_t expected = book == kBigBook ? kBigBookEntries : 1;
    for (auto _ : state) {
        const int32_t count = ctel_Book_InfoReq(book, 0, 0, 0);
        if (count != expected) state.SkipWithError("count");
        benchmark::DoNotOptimize(count);
    }
}

BENCHMARK(Write_Library)->Name("Write/Library")->Unit(benchmark::kMicrosecond);
BENCHMARK(Write_Store)->Name("Write/Store")->Unit(benchmark::kMicrosecond);
BENCHMARK(Update_Library)->Name("Update/Library")->Unit(benchmark::kMicrosecond);
BENCHMARK(Update_Store)->Name("Update/Store")->Unit(benchmark::kMicrosecond);
BENCHMARK(Read_Library)->Name("Read/Library")->Unit(benchmark::kMicrosecond);
BENCHMARK(Read_Store)->Name("Read/Store")->Unit(benchmark::kMicrosecond);
BENCHMARK(Read_Floor)->Name("Read/Floor")->Unit(benchmark::kMicrosecond);
BENCHMARK(List10000_Library)->Name("List10000/Library")->Unit(benchmark::kMillisecond);
BENCHMARK(List10000_Store)->Name("List10000/Store")->Unit(benchmark::kMillisecond);
BENCHMARK(List10000_Floor)->Name("List10000/Floor")->Unit(benchmark::kMillisecond);
BENCHMARK(Count)->Arg(kBigBook)->Arg(kSmallBook)->Unit(benchmark::kMicrosecond);

// The typical entry's stored text (written through the library and read
// back from the store), the entry to read, and the big book filled with
// that text through the store, one transaction per entry.
bool SetUp() {
    g_entry = TypicalEntry();
    uint16_t id = CTEL_NO_ENTRY;
    if (ctel_Book_WriteReq(kReadBook, &id, g_entry, 0) != 0) return false;
    g_readId = id;
    char *text = nullptr;
    if (pb_read_entry_latin1(kReadBook, id, &text, 0) != PB_OK) return false;
    g_text = text;
    pb_free_buffer(text);
    for (const char c : g_text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            g_utf8 += c;
        } else {
            g_utf8 += static_cast<char>(0xC0 | b >> 6);
            g_utf8 += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    for (int i = 0; i < kBigBookEntries; ++i) {
        int32_t newId = -1;
        if (pb_write_entry_latin1(kBigBook, &newId, g_text.c_str()) != PB_OK || newId != i)
            return false;
    }
    int32_t small = -1;
    return pb_write_entry_latin1(kSmallBook, &small, g_text.c_str()) == PB_OK;
}

}  // namespace

int main(int argc, char **argv) {
    libctel::test::TelmuxRoot root;
    benchmark::Initialize(&argc, argv);
    if (!SetUp()) {
        std::fprintf(stderr, "cannot set up the books\n");
        return 1;
    }
    benchmark::AddCustomContext("entry_bytes", std::to_string(g_text.size()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    mxmlDelete(g_entry);
    return 0;
}
