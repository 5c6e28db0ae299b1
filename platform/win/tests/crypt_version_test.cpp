/*
 * Checks the hashing calls of the Windows crypto API and the version information read from files.
 * The crypto tests go from provider to hash to value and release them in the opposite order, with
 * the failures a caller can meet along the way. The version tests ask for the size, load a block
 * of that size and then query the fixed record inside it. Version data for a plain file comes from
 * a text file beside it, with ".version" added to its name.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <testing/build_paths.h>
#include <testing/tempdir.h>

#include <fstream>
#include <string>

namespace crypt_version_test {
namespace {

// The hex digits of the MD5 of `text`, through the calls a caller makes.
std::string Md5Hex(HCRYPTPROV prov, const std::string& text, size_t chunk = 0) {
    HCRYPTHASH hash = 0;
    EXPECT_TRUE(CryptCreateHash(prov, CALG_MD5, 0, 0, &hash));
    // Zero means all in one call, since the step is then longer than the text. An empty text makes
    // no CryptHashData call at all, so its digest is that of an untouched hash.
    if (chunk == 0) chunk = text.size() + 1;
    for (size_t at = 0; at < text.size(); at += chunk)
        EXPECT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>(text.data() + at),
                                  static_cast<DWORD>(std::min(chunk, text.size() - at)), 0));
    BYTE value[256];
    // Goes in as the capacity of 256 bytes and comes back as the digest length of 16.
    DWORD length = sizeof value;
    EXPECT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, value, &length, 0));
    EXPECT_EQ(length, 16u);
    std::string hex;
    char two[3];
    for (DWORD i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", value[i]);
        hex += two;
    }
    EXPECT_TRUE(CryptDestroyHash(hash));
    return hex;
}

TEST(Crypt, Md5OfTheReferenceVectors) {
    HCRYPTPROV prov = 0;
    ASSERT_TRUE(CryptAcquireContextW(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    // The lengths matter as well: 62 characters leave no room for MD5's padding and length in the
    // first 64-byte block, and 80 characters run past one block.
    const std::pair<std::string, const char*> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, md5] : vectors) {
        EXPECT_EQ(Md5Hex(prov, text), md5) << text;
        // Pieces of 7 do not divide the 64-byte block evenly. In the 80-character text the piece
        // starting at 63 crosses the boundary, so input held back between calls is tested too.
        EXPECT_EQ(Md5Hex(prov, text, 7), md5) << "in pieces: " << text;
    }
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
}

TEST(Crypt, NamedContainerNeedsCreatingOnce) {
    HCRYPTPROV prov = 0;
    SetLastError(0);
    // Opening a named container does not create it, so this fails until CRYPT_NEWKEYSET has been
    // used. It relies on no container of this name being left over.
    EXPECT_FALSE(CryptAcquireContextW(&prov, L"CryptTestContainer", nullptr, PROV_RSA_FULL, 0));
    EXPECT_EQ(GetLastError(), NTE_BAD_KEYSET);
    ASSERT_TRUE(CryptAcquireContextW(&prov, L"CryptTestContainer", nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET));
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
    // The container outlives the handle that created it: after the release it opens without the
    // flag, and creating it again fails.
    ASSERT_TRUE(CryptAcquireContextW(&prov, L"CryptTestContainer", nullptr, PROV_RSA_FULL, 0));
    EXPECT_FALSE(CryptAcquireContextW(&prov, L"CryptTestContainer", nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET));
    EXPECT_EQ(GetLastError(), NTE_EXISTS);
    // A failed acquire sets the handle to zero, so it has to be acquired again before the hash
    // calls below.
    EXPECT_EQ(prov, 0u);
    ASSERT_TRUE(CryptAcquireContextW(&prov, L"CryptTestContainer", nullptr, PROV_RSA_FULL, 0));

    // Errors a caller can meet: bad algorithm, released handles, a value read twice.
    HCRYPTHASH hash = 0;
    EXPECT_FALSE(CryptCreateHash(prov, 0x8004, 0, 0, &hash));
    EXPECT_EQ(GetLastError(), NTE_BAD_ALGID);
    ASSERT_TRUE(CryptCreateHash(prov, CALG_MD5, 0, 0, &hash));
    DWORD size = 0;
    // A null buffer only asks for the size and does not finish the hash.
    EXPECT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, nullptr, &size, 0));
    EXPECT_EQ(size, 16u);
    BYTE shortBuffer[8];
    size = sizeof shortBuffer;
    // A buffer that is too short fails but still reports the 16 bytes needed, and the hash keeps
    // accepting data afterwards.
    EXPECT_FALSE(CryptGetHashParam(hash, HP_HASHVAL, shortBuffer, &size, 0));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(size, 16u);
    EXPECT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>("abc"), 3, 0)); // still open
    BYTE value[16], again[16];
    size = 16;
    ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0));
    // Reading the value closes the hash to more data. The value itself can be read again and stays
    // the same.
    EXPECT_FALSE(CryptHashData(hash, reinterpret_cast<const BYTE*>("x"), 1, 0));
    EXPECT_EQ(GetLastError(), NTE_BAD_HASH_STATE);
    ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, again, &size, 0));
    EXPECT_EQ(std::memcmp(value, again, 16), 0);
    EXPECT_EQ(value[0], 0x90); // MD5("abc")
    EXPECT_TRUE(CryptDestroyHash(hash));
    // Destroying takes the handle by value, so the variable still holds the old number and the
    // second call must recognise it as dead.
    EXPECT_FALSE(CryptDestroyHash(hash));
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
    EXPECT_FALSE(CryptCreateHash(prov, CALG_MD5, 0, 0, &hash));
    EXPECT_FALSE(CryptReleaseContext(prov, 0));
    // Deletes the container because the first acquire of this test expects it to be missing.
    EXPECT_TRUE(
        CryptAcquireContextW(&prov, L"CryptTestContainer", nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET));
}

TEST(Crypt, UnavailableServiceFailsEveryAcquire) {
    // This switch affects every later acquire in the process, so it is turned back on before the
    // test ends.
    zt::win::SetCryptoAvailable(false);
    // Starts non-zero to show that the failed acquire clears it.
    HCRYPTPROV prov = 1;
    EXPECT_FALSE(CryptAcquireContextW(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    EXPECT_EQ(prov, 0u);
    zt::win::SetCryptoAvailable(true);
    EXPECT_TRUE(CryptAcquireContextW(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
}

TEST(VersionInfo, ReadsTheRecordTheBuildWrites) {
    const std::wstring child = zt::win::DesignedPath(zt::testing::BuildPath("WIN_CHILD").string());
    DWORD handle = 7;
    const DWORD size = GetFileVersionInfoSizeW(child.c_str(), &handle);
    ASSERT_GT(size, 0u);
    EXPECT_LE(size, 2048u);
    EXPECT_EQ(handle, 0u);
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoW(child.c_str(), handle, size, block.data()));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<LPVOID*>(&info), &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(info->dwSignature, VS_FFI_SIGNATURE);
    // Each 32-bit half packs two 16-bit parts, so 0x00010002 and 0x00030004 together read 1.2.3.4.
    EXPECT_EQ(info->dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(info->dwFileVersionLS, 0x00030004u);
    EXPECT_EQ(HIWORD(info->dwProductVersionMS), 5);
    EXPECT_EQ(LOWORD(info->dwProductVersionMS), 6);
    EXPECT_EQ(HIWORD(info->dwProductVersionLS), 70);
    // 65535 is the largest value a 16-bit part can hold.
    EXPECT_EQ(LOWORD(info->dwProductVersionLS), 65535);
    // Only the fixed record under the root is answered; a query for a string value fails.
    EXPECT_FALSE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904b0\\ProductVersion",
                                reinterpret_cast<LPVOID*>(&info), &length));
    // One byte less than the reported size is an error, not a shortened copy.
    EXPECT_FALSE(GetFileVersionInfoW(child.c_str(), 0, size - 1, block.data()));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(VersionInfo, MissingOrMalformedRecordsReportNoVersion) {
    zt::testing::TempDir dir;
    const auto file = dir / "tool";
    std::ofstream(file) << "x";
    const std::wstring name = zt::win::DesignedPath(file.string());
    DWORD handle = 0;
    // A file without a version record and a missing file both give size 0, so only the last error
    // tells them apart.
    EXPECT_EQ(GetFileVersionInfoSizeW(name.c_str(), &handle), 0u);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    EXPECT_EQ(GetFileVersionInfoSizeW(zt::win::DesignedPath((dir / "none").string()).c_str(), &handle), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // The rejected forms include too few parts, a part above 65535, trailing characters, a missing
    // FileVersion, an unknown key and a negative number.
    const std::string bad[] = {"",
                               "FileVersion=1.2.3\n",
                               "FileVersion=1.2.3.65536\n",
                               "FileVersion=1.2.3.4x\n",
                               "ProductVersion=1.2.3.4\n",
                               "FileVersion=1.2.3.4\nColour=blue\n",
                               "FileVersion=-1.2.3.4\n",
                               std::string(5000, '1')};
    for (const std::string& text : bad) {
        // Each pass overwrites the same record, and the stream closes at the end of the statement,
        // before the size is asked for.
        std::ofstream(file.string() + ".version", std::ios::trunc) << text;
        SetLastError(0);
        EXPECT_EQ(GetFileVersionInfoSizeW(name.c_str(), &handle), 0u) << text;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    }
    // Windows line ends and a missing product version are fine.
    std::ofstream(file.string() + ".version", std::ios::trunc) << "FileVersion=2.0.0.1\r\n";
    char block[256];
    ASSERT_TRUE(GetFileVersionInfoW(name.c_str(), 0, sizeof block, block));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block, L"\\", reinterpret_cast<LPVOID*>(&info), &length));
    EXPECT_EQ(info->dwProductVersionMS, 0x00020000u);
    EXPECT_EQ(info->dwProductVersionLS, 1u);
    // A block that is not one of ours answers nothing.
    char other[64] = {};
    EXPECT_FALSE(VerQueryValueW(other, L"\\", reinterpret_cast<LPVOID*>(&info), &length));
}

} // namespace
} // namespace crypt_version_test
