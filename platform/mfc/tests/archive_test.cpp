// CArchive over a plain file: buffered writes land whole, byte and block reads give them back,
// and reading past the end is reported.
#include <afx.h>

#include <testing/tempdir.h>

#include <gtest/gtest.h>

#include <string>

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

} // namespace
} // namespace archive_test
