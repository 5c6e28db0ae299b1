/*
 * Checks the reading of configuration files and the list of problems kept about them. The read
 * tests build one folder with good files, a FIFO, a folder and a link to a device, then run each
 * case through a bounded read and compare result, text and reason. The problem list is shared by
 * the whole process and remembers what it has already handed out, so the test that uses it resets
 * it both before and after.
 */
#include "testing/tempdir.h"
#include "win/config_file.h"
#include "win/path.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace config_file_test {
namespace {

using zt::win::ConfigRead;

std::wstring Designed(const std::filesystem::path& p) {
    return zt::win::DesignedPath(p.string());
}

struct Outcome {
    ConfigRead result;
    std::string text;
    std::wstring reason;
};

// The read on a thread of its own, waited for with a bound: a read that blocks fails the test,
// and the FIFO is then given a writer so that the thread can end.
Outcome ReadBounded(const std::filesystem::path& file,
                    std::uint64_t maxBytes = zt::win::kConfigFileMaxBytes) {
    auto read = std::async(std::launch::async, [&] {
        Outcome out{};
        out.result = zt::win::ReadConfigFile(Designed(file).c_str(), out.text, out.reason, maxBytes);
        return out;
    });
    if (read.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << file << " blocked the read";
        // Opening a FIFO for reading and writing does not wait for a peer. It releases a reader
        // stuck in open, and the close then gives that reader an end of file.
        const int writer = ::open(file.c_str(), O_RDWR | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    // Needed after a timeout too: the future of std::async waits for its thread, so the test could
    // not end while the read was still blocked.
    return read.get();
}

TEST(ConfigFile, ReadsARegularFileWholeAndRefusesEverythingElseWithTheReason) {
    zt::testing::TempDir dir;
    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before it is read.
    std::ofstream(dir / "frame.xml", std::ios::binary) << "<frame/>";
    std::ofstream(dir / "eleven.xml", std::ios::binary) << "<a>1234</a>";
    std::filesystem::create_directory(dir / "folder.xml");
    ASSERT_EQ(::mkfifo((dir / "fifo.xml").c_str(), 0600), 0);
    // The link itself is harmless to open by name, but its target never ends, so the kind of the
    // target has to decide.
    std::filesystem::create_symlink("/dev/zero", dir / "zero.xml");

    struct Case {
        std::filesystem::path file;
        std::uint64_t maxBytes;
        ConfigRead result;
        const wchar_t* reason;
        std::string text;
    };
    // The limit is inclusive: the 11-byte file is read with a limit of 11 and refused with 10.
    // Refused files leave the text empty.
    const Case cases[] = {
        {dir / "frame.xml", 100, ConfigRead::Ok, L"", "<frame/>"},
        {dir / "eleven.xml", 11, ConfigRead::Ok, L"", "<a>1234</a>"},
        {dir / "eleven.xml", 10, ConfigRead::TooLarge, L"is larger than 10 bytes", ""},
        {dir / "none.xml", 100, ConfigRead::Missing, L"does not exist", ""},
        {dir / "none" / "frame.xml", 100, ConfigRead::Missing, L"does not exist", ""},
        {dir / "folder.xml", 100, ConfigRead::NotRegular, L"is a folder", ""},
        {dir / "fifo.xml", 100, ConfigRead::NotRegular, L"is a FIFO", ""},
        {dir / "zero.xml", 100, ConfigRead::NotRegular, L"is a device", ""},
        {"/dev/zero", zt::win::kConfigFileMaxBytes, ConfigRead::NotRegular, L"is a device", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        const Outcome out = ReadBounded(c.file, c.maxBytes);
        EXPECT_EQ(out.result, c.result);
        EXPECT_EQ(out.text, c.text);
        // The expected reason need only be part of the message, so an empty one matches whatever
        // is there.
        EXPECT_NE(out.reason.find(c.reason), std::wstring::npos) << zt::win::WideToUtf8(out.reason);
    }
}

TEST(ConfigFile, KeepsEachProblemOnceAndCountsThosePastItsBound) {
    zt::win::ResetConfigProblems();
    zt::win::ReportConfigProblem(L"C:\\menu.xml", L"is not XML");
    zt::win::ReportConfigProblem(L"C:\\menu.xml", L"is not XML");
    zt::win::ReportConfigProblem(L"C:\\frame.xml", L"is not XML");
    // Starts at a value other than zero so that the check below proves the call wrote it.
    size_t untold = 99;
    auto taken = zt::win::TakeConfigProblems(&untold);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].file, L"C:\\menu.xml");
    EXPECT_EQ(taken[1].file, L"C:\\frame.xml");
    EXPECT_EQ(untold, 0u);
    // Told once per run: taken problems do not come back.
    zt::win::ReportConfigProblem(L"C:\\menu.xml", L"is not XML");
    EXPECT_TRUE(zt::win::TakeConfigProblems().empty());

    // The number makes each reason different, so none is dropped as a repeat. Fewer than 100 are
    // kept, and the kept and the untold together must still make 10000.
    for (int i = 0; i < 10000; ++i)
        zt::win::ReportConfigProblem(L"C:\\frame.xml", L"pane " + std::to_wstring(i) + L" repeats an id");
    taken = zt::win::TakeConfigProblems(&untold);
    EXPECT_LT(taken.size(), 100u);
    EXPECT_EQ(taken.size() + untold, 10000u);
    // A reset also forgets which problems were told, so the menu.xml problem can be reported
    // again.
    zt::win::ResetConfigProblems();
    zt::win::ReportConfigProblem(L"C:\\menu.xml", L"is not XML");
    EXPECT_EQ(zt::win::TakeConfigProblems().size(), 1u);
    zt::win::ResetConfigProblems();
}

} // namespace
} // namespace config_file_test
