/*
 * Tests CFile on real files in a temporary directory, using standard streams to prepare or check
 * the bytes independently. The first test follows a file through writing, a refused read,
 * reopening and a lookup by name, and tries a missing file. The second follows the length and
 * position through SetLength.
 */
#include "testing/tempdir.h"
#include "afx/cfile.h"
#include "win/path.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace cfile_test {
namespace {

using zt::testing::TempDir;

std::wstring Wide(const std::filesystem::path& p) {
    return zt::win::Utf8ToWide(p.string());
}
std::wstring Backslashed(const std::filesystem::path& p) {
    return zt::win::DesignedPath(p.string());
}

std::string ReadText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(CFileClass, WritesReadsAndRaisesFileErrors) {
    TempDir dir;
    std::wstring path = Backslashed(dir / "out.bin");
    {
        // This inner scope ends with the destructor closing the file, before ReadText opens it.
        CFile file;
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary |
                                                CFile::shareDenyNone));
        file.Write("hello world", 11);
        EXPECT_EQ(path, file.GetFilePath());
        EXPECT_EQ(11u, file.GetLength());
        // The flag proves that the handler ran; a Read that simply returned would otherwise pass
        // unnoticed.
        bool raised = false;
        char buf[4];
        try {
            file.Read(buf, 4);
        } catch (CFileException* e) {
            raised = true;
            EXPECT_EQ(CFileException::accessDenied, e->m_cause);
            e->Delete();
        }
        EXPECT_TRUE(raised) << "reading a file opened for writing raises";
    }
    EXPECT_EQ("hello world", ReadText(dir / "out.bin"));

    CFile file(path.c_str(), CFile::modeRead | CFile::typeBinary);
    // Offset 6 is the "w", which leaves 5 of the 11 bytes, so the 16-byte read below comes back
    // short.
    EXPECT_EQ(6u, file.Seek(6, CFile::begin));
    // The zero fill terminates the 5 bytes read, which the std::string below depends on.
    char buf[16] = {};
    EXPECT_EQ(5u, file.Read(buf, sizeof buf));
    EXPECT_EQ("world", std::string(buf));
    file.Close();

    CFile missing;
    CFileException error;
    // Wide keeps the native separators, so Open is also tried with a path that is not backslashed.
    EXPECT_FALSE(missing.Open(Wide(dir / "none").c_str(), CFile::modeRead, &error));
    EXPECT_EQ(CFileException::fileNotFound, error.m_cause);
    EXPECT_EQ(static_cast<LONG>(ERROR_FILE_NOT_FOUND), error.m_lOsError);

    CFileStatus status;
    EXPECT_TRUE(CFile::GetStatus(path.c_str(), status));
    EXPECT_EQ(11u, status.m_size);
    EXPECT_FALSE(CFile::GetStatus(Wide(dir / "none").c_str(), status));
}

TEST(CFileClass, SetLengthCutsOrExtendsAnOpenFileKeepingItsBytes) {
    TempDir dir;
    // The unnamed stream closes at the end of this statement, so the ten bytes are in the file
    // before CFile opens it.
    std::ofstream(dir / "log.bin", std::ios::binary) << "0123456789";
    const std::wstring path = Backslashed(dir / "log.bin");
    CFile file(path.c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite);
    EXPECT_EQ(10u, file.GetLength()); // modeNoTruncate kept the content
    file.SetLength(4);
    EXPECT_EQ(4u, file.GetLength());
    // SetLength left the position at the new end, so the next Write lands at offset 4.
    EXPECT_EQ(4u, file.GetPosition());
    file.Write("ab", 2);
    // The write ended at 6, so growing to 8 adds two zero bytes.
    file.SetLength(8);
    file.Close();
    // The explicit 8 is needed because the text holds zero bytes, where a plain literal would
    // stop.
    EXPECT_EQ(std::string("0123ab\0\0", 8), ReadText(dir / "log.bin"));

    CFile reader(path.c_str(), CFile::modeRead);
    bool raised = false;
    try {
        reader.SetLength(1);
    } catch (CFileException* e) {
        raised = true;
        e->Delete();
    }
    EXPECT_TRUE(raised) << "a file opened for reading cannot change its length";
}

} // namespace
} // namespace cfile_test
