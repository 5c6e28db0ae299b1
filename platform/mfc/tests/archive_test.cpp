// CArchive over a plain file: buffered writes land whole, byte and block reads give them back,
// and reading past the end is reported.
#include <afx.h>

#include <testing/tempdir.h>

#include <gtest/gtest.h>

#include <cstring>

#include <algorithm>
#include <string>
#include <vector>

namespace archive_test {
namespace {

TEST(Archive, StoresAndLoadsThroughItsBuffer) {
    zt::testing::TempDir dir;
    const std::wstring path = (dir / "data.bin").wstring();
    std::string data(10000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    {
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
        CArchive archive(&file, CArchive::store, 4096);
        archive << static_cast<BYTE>(data[0]);
        archive.Write(data.data() + 1, 4999); // across the buffer's end
        archive.Write(data.data() + 5000, 5000);
        archive.Close();
        EXPECT_EQ(archive.GetFile(), nullptr);
    }
    CFile file(path.c_str(), CFile::modeRead | CFile::typeBinary);
    ASSERT_EQ(file.GetLength(), data.size());
    CArchive archive(&file, CArchive::load, 4096);
    std::string back(data.size(), '\0');
    BYTE first = 0;
    archive >> first;
    back[0] = static_cast<char>(first);
    EXPECT_EQ(archive.Read(back.data() + 1, 6000), 6000u);
    EXPECT_EQ(archive.Read(back.data() + 6001, 8000), 3999u); // short only at the end
    EXPECT_EQ(back, data);
    BYTE past = 0;
    try {
        archive >> past;
        ADD_FAILURE() << "no exception past the end";
    } catch (CArchiveException* e) {
        EXPECT_EQ(e->m_cause, CArchiveException::endOfFile);
        e->Delete();
    }
    archive.Abort();
}

// A file that hands out at most `chunk` bytes a call, as a network file does, and notes each call.
class ChunkedFile : public CFile {
public:
    ChunkedFile(std::string data, UINT chunk) : data_(std::move(data)), chunk_(chunk) {}
    UINT Read(void* buffer, UINT count) override {
        asked.push_back(count);
        const UINT n = std::min<UINT>({count, chunk_, static_cast<UINT>(data_.size() - at_)});
        std::memcpy(buffer, data_.data() + at_, n);
        at_ += n;
        return n;
    }
    std::vector<UINT> asked;

private:
    std::string data_;
    UINT chunk_;
    size_t at_ = 0;
};

TEST(Archive, HandsWhatIsLeftOfALargeReadToTheFileWhole) {
    std::string data(50000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 13 + (i >> 8));
    ChunkedFile file(data, 30000);
    CArchive archive(&file, CArchive::load, 4096);
    std::string back(data.size(), '\0');
    BYTE first = 0;
    archive >> first; // fills the buffer
    back[0] = static_cast<char>(first);
    EXPECT_EQ(archive.Read(back.data() + 1, 40000), 40000u);
    EXPECT_EQ(archive.Read(back.data() + 40001, 5), 5u); // small ones through the buffer again
    EXPECT_EQ(archive.Read(back.data() + 40006, 20000), data.size() - 40006);
    EXPECT_EQ(back, data);
    // The buffer's fill; the rest of the large request into the caller's memory (the file gives
    // 30000 of it), then its remainder; the buffer's fill for the small read; the last request's
    // rest, of which the file holds 5903, and the end.
    const std::vector<UINT> expected = {4096, 35905, 5905, 4096, 15909, 10006};
    EXPECT_EQ(file.asked, expected);
    archive.Abort();
}

} // namespace
} // namespace archive_test
