// The local phone book over the real store: writing and reading a typical
// entry (about 300 bytes of XML), and counting a book of 10,000 entries.
// The store lives in a temporary TELMUX_ROOT (TMPDIR decides the disk);
// every write is a committed, synced transaction.
#include <mxml.h>

#include <cstdio>
#include <cstring>

#include <benchmark/benchmark.h>

#include "ctel.h"
#include "support/telmux_root.h"

namespace {

constexpr uint16_t kEntryBook = 1;
constexpr uint16_t kBigBook = 2;
constexpr int kBigBookEntries = 10000;
constexpr uint16_t kSmallBook = 3;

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
    field("address", "K\xC3\xB6nigstra\xC3\x9F" "e 12, 10115 Berlin");
    field("birthday", "1970-05-17");
    return entry;
}

void BM_WriteEntry(benchmark::State &state) {
    mxml_node_t *entry = TypicalEntry();
    uint16_t id = CTEL_NO_ENTRY;
    if (ctel_Book_WriteReq(kEntryBook, &id, entry, 0) != 0) state.SkipWithError("first write");
    for (auto _ : state) {
        int32_t r = ctel_Book_WriteReq(kEntryBook, &id, entry, 0);
        if (r != 0) state.SkipWithError("write");
        benchmark::DoNotOptimize(r);
    }
    mxmlDelete(entry);
}
BENCHMARK(BM_WriteEntry)->Unit(benchmark::kMicrosecond);

void BM_WriteNewEntry(benchmark::State &state) {
    mxml_node_t *entry = TypicalEntry();
    for (auto _ : state) {
        uint16_t id = CTEL_NO_ENTRY;
        int32_t r = ctel_Book_WriteReq(kEntryBook + 10, &id, entry, 0);
        if (r != 0) state.SkipWithError("write");
        benchmark::DoNotOptimize(id);
    }
    mxmlDelete(entry);
}
BENCHMARK(BM_WriteNewEntry)->Unit(benchmark::kMicrosecond);

void BM_ReadEntry(benchmark::State &state) {
    mxml_node_t *entry = TypicalEntry();
    uint16_t id = CTEL_NO_ENTRY;
    if (ctel_Book_WriteReq(kEntryBook + 20, &id, entry, 0) != 0) state.SkipWithError("write");
    mxmlDelete(entry);
    for (auto _ : state) {
        mxml_node_t *tree = nullptr;
        int32_t r = ctel_Book_EntryReq(kEntryBook + 20, id, &tree, 0);
        if (r != 0) state.SkipWithError("read");
        mxmlDelete(tree);
    }
}
BENCHMARK(BM_ReadEntry)->Unit(benchmark::kMicrosecond);

// Counting reads the book's counter row, not its entries: the same time
// for 10,000 entries as for one.
void BM_InfoReq(benchmark::State &state) {
    const auto book = static_cast<uint16_t>(state.range(0));
    const int32_t expected = book == kBigBook ? kBigBookEntries : 1;
    if (ctel_Book_InfoReq(book, 0, 0, 0) != expected) {
        state.SkipWithError("book not filled");
        return;
    }
    for (auto _ : state) {
        int32_t count = ctel_Book_InfoReq(book, 0, 0, 0);
        if (count != expected) state.SkipWithError("count");
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_InfoReq)->Arg(kBigBook)->Arg(kSmallBook)->Unit(benchmark::kMicrosecond);

// Fills the big book through the library, one transaction per entry, and
// puts one entry into the small book.
bool FillBooks() {
    mxml_node_t *entry = TypicalEntry();
    bool ok = true;
    for (int i = 0; i < kBigBookEntries && ok; ++i) {
        uint16_t id = CTEL_NO_ENTRY;
        ok = ctel_Book_WriteReq(kBigBook, &id, entry, 0) == 0;
    }
    uint16_t id = CTEL_NO_ENTRY;
    ok = ok && ctel_Book_WriteReq(kSmallBook, &id, entry, 0) == 0;
    mxmlDelete(entry);
    return ok;
}

}  // namespace

int main(int argc, char **argv) {
    libctel::test::TelmuxRoot root;
    benchmark::Initialize(&argc, argv);
    if (!FillBooks()) std::fprintf(stderr, "cannot fill the books\n");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
