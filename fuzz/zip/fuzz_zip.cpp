// The image-sequence player's archive reader: the input is an archive of a series, indexed as
// playback indexes it, then every entry is extracted as playback would. Checked: the timeline
// points at entries of the archives, names are whole characters of bounded length, an extracted
// entry is exactly its declared size and within the image limit, and reading writes nothing
// beside the archive.
#include "../fuzz_check.h"

#include "ZipPlayer.h"

#include <testing/tempdir.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path& Folder() {
    static zt::testing::TempDir* dir = [] {
        auto* d = new zt::testing::TempDir;
        std::atexit([] {
            std::error_code error;
            fs::remove_all(dir->path(), error);
        });
        return d;
    }();
    return dir->path();
}

// Entries extracted per input; each may be up to the player's image limit.
constexpr size_t kMostExtracted = 32;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path file = Folder() / "seq.zip";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    {
        CZipPlayer player(nullptr);
        const int times = player.OpenSequence(file.wstring().c_str());
        FUZZ_CHECK(times >= 0 && size_t(times) == player.timeline.size());
        FUZZ_CHECK(player.archives.size() <= 1);
        size_t entries = 0;
        for (const CZipPlayer::Archive& archive : player.archives) {
            FUZZ_CHECK(archive.reader != nullptr && archive.entries.size() <= 0xFFFF);
            for (const CZipPlayer::Entry& entry : archive.entries) {
                FUZZ_CHECK(entry.reader == archive.reader);
                FUZZ_CHECK(entry.name.size() <= 260);
                FUZZ_CHECK(entry.name.find(L'\0') == std::wstring::npos);
                for (const wchar_t c : entry.name)
                    FUZZ_CHECK(c > 0 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF));
            }
            entries += archive.entries.size();
        }
        FUZZ_CHECK(player.timeline.size() <= entries);
        for (const auto& [time, entry] : player.timeline) {
            FUZZ_CHECK(time >= 0);
            bool known = false;
            for (const CZipPlayer::Archive& archive : player.archives)
                known = known || (!archive.entries.empty() && entry >= &archive.entries.front() &&
                                  entry <= &archive.entries.back());
            FUZZ_CHECK(known);
        }
        std::vector<unsigned char> buffer;
        size_t extracted = 0;
        for (const auto& [time, entry] : player.timeline) {
            if (++extracted > kMostExtracted) break;
            size_t length = 0;
            if (!player.Extract(*entry, buffer, length)) {
                FUZZ_CHECK(length == 0);
                continue;
            }
            FUZZ_CHECK(length == entry->uncompressedSize && length <= kMostZipImageBytes);
            FUZZ_CHECK(buffer.size() >= length);
        }
    }
    // Nothing was written beside the archive.
    size_t files = 0;
    for (const auto& item : fs::directory_iterator(Folder())) {
        FUZZ_CHECK(item.path().filename() == "seq.zip");
        ++files;
    }
    FUZZ_CHECK(files == 1);
    return 0;
}
