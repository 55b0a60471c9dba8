// The capture writer when the disk fills: a write that fails part-way is
// cut back to the last whole block, so the file reads to its end. A
// file-size limit (RLIMIT_FSIZE, SIGXFSZ ignored) makes write() fail with
// EFBIG at a chosen byte, in a child process.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "capture.h"
#include "support/child_process.h"

namespace {

using libctel::test::ChildProcess;
using libctel::test::ChildSide;

// Frames of several lengths, so that the packet blocks are padded
// differently; one is empty.
const std::vector<std::vector<uint8_t>> kFrames = {
    std::vector<uint8_t>(5, 0x11),   std::vector<uint8_t>(40, 0x22), std::vector<uint8_t>{},
    std::vector<uint8_t>(301, 0x33), std::vector<uint8_t>(17, 0x44), std::vector<uint8_t>(64, 0x55),
};

struct Written {
    int32_t whole = -1;   // frames the writer took before it failed
    int32_t errors = -1;  // reports through its error function
    bool efbig = false;   // the report gave the system's reason
};

// Writes kFrames to path with the file-size limit, in a child.
Written WriteUnder(const std::string &path, rlim_t limit) {
    ChildProcess child([&](const ChildSide &side) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit r{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &r) != 0) return 2;
        int32_t errors = 0, whole = 0;
        bool efbig = false;
        capture::Writer w(path, "capture_test", [&](const std::string &e) {
            ++errors;
            efbig = e.find(std::strerror(EFBIG)) != std::string::npos;
        });
        for (const auto &f : kFrames) {
            if (!w.ok()) break;
            w.Frame(capture::Direction::kFromDaemon, 7, f);
            if (w.ok()) ++whole;
        }
        return side.Tell(whole) && side.Tell(errors) && side.Tell(efbig) ? 0 : 3;
    });
    Written out;
    out.whole = child.Hear();
    out.errors = child.Hear();
    out.efbig = child.Hear() == 1;
    EXPECT_EQ(child.Join(), 0);
    return out;
}

std::vector<uint8_t> ReadFile(const std::string &path) {
    std::vector<uint8_t> bytes;
    if (std::FILE *f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
    }
    return bytes;
}

uint32_t Load32(const std::vector<uint8_t> &b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The offsets where the blocks end, if the file is whole blocks to its
// end; empty, with a failure, if not.
std::vector<std::size_t> BlockEnds(const std::vector<uint8_t> &b) {
    std::vector<std::size_t> ends;
    std::size_t at = 0;
    while (at < b.size()) {
        if (b.size() - at < 12) {
            ADD_FAILURE() << "a block cut short at offset " << at;
            return {};
        }
        const uint32_t total = Load32(b, at + 4);
        if (total < 12 || total % 4 != 0 || total > b.size() - at ||
            Load32(b, at + total - 4) != total) {
            ADD_FAILURE() << "a bad block at offset " << at;
            return {};
        }
        at += total;
        ends.push_back(at);
    }
    return ends;
}

// tshark's exit status and the packets it read, or -1 without tshark.
struct Reading {
    int status = -1;
    int packets = 0;
};

Reading Tshark(const std::string &path) {
    Reading r;
    const std::string command =
        std::string(TSHARK) + " -r '" + path + "' -T fields -e frame.number 2>/dev/null";
    std::FILE *p = ::popen(command.c_str(), "r");
    if (p == nullptr) return r;
    char line[64];
    while (std::fgets(line, sizeof line, p) != nullptr) ++r.packets;
    const int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

class CaptureFullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/capture-test-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        dir_ = templ;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string dir_;
};

TEST_F(CaptureFullDisk, AFailedWriteIsCutBackToTheLastWholeBlock) {
    // The block ends of a capture written without a limit: the header
    // (both blocks in one write), then one packet block per frame.
    const std::string full = dir_ + "/full.pcapng";
    const Written all = WriteUnder(full, RLIM_INFINITY);
    ASSERT_EQ(all.whole, static_cast<int32_t>(kFrames.size()));
    ASSERT_EQ(all.errors, 0);
    std::vector<std::size_t> ends = BlockEnds(ReadFile(full));
    ASSERT_EQ(ends.size(), kFrames.size() + 2);
    // ends[0]: the empty file; ends[1]: the header's end (the section
    // header never stands alone); ends[1 + n]: the n-th frame's end.
    ends.erase(ends.begin());
    ends.insert(ends.begin(), 0);

    // A limit at every block end, a byte short of it and a byte past it.
    struct Case {
        rlim_t limit;
        std::string path;
    };
    std::vector<Case> cases;
    for (const std::size_t end : ends)
        for (const std::size_t limit : {end - 1, end, end + 1})
            if (limit <= ends.back() && limit != static_cast<std::size_t>(-1))
                cases.push_back({limit, dir_ + "/at-" + std::to_string(limit) + ".pcapng"});
    std::vector<std::future<Reading>> readings;
    for (const Case &c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit));
        const Written w = WriteUnder(c.path, c.limit);
        // What is left: every block that fitted whole, nothing of the next.
        std::size_t kept = 0;
        for (const std::size_t end : ends)
            if (end <= c.limit) kept = end;
        const std::vector<uint8_t> bytes = ReadFile(c.path);
        EXPECT_EQ(bytes.size(), kept);
        EXPECT_EQ(BlockEnds(bytes).size(), kept == 0 ? 0 : w.whole + 2u);
        const bool fits = c.limit >= ends.back();
        const auto at = std::find(ends.begin(), ends.end(), kept) - ends.begin();
        EXPECT_EQ(w.whole, at == 0 ? 0 : static_cast<int32_t>(at - 1));
        EXPECT_EQ(w.errors, fits ? 0 : 1);  // reported once
        EXPECT_EQ(w.efbig, !fits);
        readings.push_back(kept > 0 ? std::async(std::launch::async, Tshark, c.path)
                                    : std::async(std::launch::deferred, [] { return Reading{}; }));
    }
    if (std::string(TSHARK).empty()) GTEST_SKIP() << "no tshark (scripts/deps.sh installs it)";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("limit " + std::to_string(cases[i].limit));
        const Reading r = readings[i].get();
        if (ReadFile(cases[i].path).empty()) continue;  // not even the header fitted
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.packets, static_cast<int>(BlockEnds(ReadFile(cases[i].path)).size()) - 2);
    }
}

}  // namespace
