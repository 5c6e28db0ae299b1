// The image-sequence player: archives read with minizip, images decoded and delivered in time order.
#include "ZipPlayer.h"

#include "AMCapWndBase.h"
#include "GdiplusRef.h"
#include "ImageHelpers.h"
#include "ZipSequence.h"

#include <win/path.h>
#include <win/text.h>

#include <minizip/unzip.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kNoArchive = 0x10000;

// The leading decimal number of a name, as _wtoi reads it: blanks, an optional sign, digits.
long long LeadingNumber(const std::wstring& name) {
    long long value = 0;
    size_t i = 0;
    while (i < name.size() && std::iswspace(name[i]))
        ++i;
    bool negative = false;
    if (i < name.size() && (name[i] == L'-' || name[i] == L'+')) negative = name[i++] == L'-';
    for (; i < name.size() && name[i] >= L'0' && name[i] <= L'9' && value < 0xFFFFFFFFll; ++i)
        value = value * 10 + (name[i] - L'0');
    return negative ? -value : value;
}

// A series of one picture time is shown at this period.
constexpr double kSingleImagePeriod = 0.04;

double Seconds() {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

} // namespace

CZipPlayer::CZipPlayer(CAMCapWndBase* o) : owner(o) {}

CZipPlayer::~CZipPlayer() {
    stopRequest = true;
    if (thread.joinable()) thread.join();
    stopRequest = false;
    CloseSequence();
}

bool CZipPlayer::Start() {
    if (thread.joinable() || timeline.empty()) return false;
    try {
        thread = std::thread([this] { ZipPlayerThread(); });
    } catch (...) {
        return false;
    }
    return true;
}

void CZipPlayer::CloseSequence() {
    timeline.clear();
    for (Archive& archive : archives) {
        if (archive.reader) unzClose(static_cast<unzFile>(archive.reader));
        if (archive.file >= 0) close(archive.file);
    }
    archives.clear();
    pattern.Empty();
}

int CZipPlayer::OpenSequence(LPCWSTR name) {
    CloseSequence();
    pattern = name;
    const std::filesystem::path first(zt::win::NativePath(name));
    const std::filesystem::path folder = first.has_parent_path() ? first.parent_path() : ".";
    // The series: the archive itself and its counted archives only, never other names that
    // merely share the stem (a stale or unrelated file would join the timeline).
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
        if (!item.is_regular_file(error)) continue;
        const CString file(zt::win::Utf8ToWide(item.path().filename().string()).c_str());
        if (IsSeriesArchive(CString(zt::win::Utf8ToWide(first.filename().string()).c_str()), file))
            found.push_back(item.path());
    }
    std::sort(found.begin(), found.end());
    archives.reserve(found.size());
    for (const auto& path : found) {
        Archive archive;
        archive.path = CString(zt::win::Utf8ToWide(path.string()).c_str());
        ListArchive(path, archive);
        if (archive.reader || archive.file >= 0) archives.push_back(std::move(archive));
    }
    // Pointers into the vectors are taken once they no longer grow.
    for (const Archive& archive : archives)
        for (const Entry& entry : archive.entries)
            timeline[static_cast<double>(LeadingNumber(entry.name)) / 1000.0] = &entry;
    return static_cast<int>(timeline.size());
}

void CZipPlayer::ListArchive(const std::filesystem::path& path, Archive& archive) {
    unzFile reader = unzOpen64(path.string().c_str());
    unz_global_info64 global{};
    bool whole = false;
    if (reader && unzGetGlobalInfo64(reader, &global) == UNZ_OK) {
        archive.reader = reader;
        // The count is the archive's claim: the entries found are what is kept. Archives of more
        // than 65,535 entries (zip64) are read whole.
        archive.entries.reserve(static_cast<size_t>(std::min<ZPOS64_T>(global.number_entry, 1u << 20)));
        int at = unzGoToFirstFile(reader);
        for (; at == UNZ_OK; at = unzGoToNextFile(reader)) {
            unz_file_info64 info{};
            char entryName[261]{};
            if (unzGetCurrentFileInfo64(reader, &info, entryName, sizeof entryName - 1, nullptr, 0, nullptr,
                                        0) != UNZ_OK)
                break;
            unz64_file_pos position{};
            if (unzGetFilePos64(reader, &position) != UNZ_OK) break;
            Entry entry;
            entry.reader = reader;
            entry.position[0] = position.pos_in_zip_directory;
            entry.position[1] = position.num_of_file;
            entry.name = zt::win::Utf8ToWide(entryName);
            entry.attributes = info.external_fa;
            entry.dosDate = info.dosDate;
            entry.compressedSize = info.compressed_size;
            entry.uncompressedSize = info.uncompressed_size;
            archive.entries.push_back(std::move(entry));
        }
        whole = at == UNZ_END_OF_LIST_OF_FILE && archive.entries.size() == global.number_entry;
    } else if (reader) {
        unzClose(reader);
    }
    if (whole) return;
    // No directory, or one that no longer matches the entries behind it: the entries speak for
    // themselves, and are taken when they give more.
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return;
    std::vector<LocalZipEntry> found = ReadLocalEntries(file);
    if (found.size() <= archive.entries.size()) {
        close(file);
        return;
    }
    if (archive.reader) unzClose(static_cast<unzFile>(archive.reader));
    archive.reader = nullptr;
    archive.file = file;
    archive.entries.clear();
    archive.entries.reserve(found.size());
    for (LocalZipEntry& local : found) {
        Entry entry;
        entry.file = file;
        entry.name = zt::win::Utf8ToWide(local.name);
        entry.dosDate = local.dosDateTime;
        entry.compressedSize = local.compressed;
        entry.uncompressedSize = local.size;
        entry.local = std::move(local);
        archive.entries.push_back(std::move(entry));
    }
}

bool CZipPlayer::Extract(const Entry& entry, std::vector<unsigned char>& buffer, size_t& length) {
    length = 0;
    if (!entry.reader && entry.file >= 0) {
        const bool read = ExtractLocalEntry(entry.file, entry.local, kMostZipImageBytes, buffer, length);
        lastUnzipResult = read ? UNZ_OK : UNZ_BADZIPFILE;
        return read;
    }
    if (!entry.reader) {
        lastUnzipResult = kNoArchive;
        return false;
    }
    // A declared size beyond any image is not believed, and never allocated.
    if (entry.uncompressedSize == 0 || entry.uncompressedSize > kMostZipImageBytes) {
        lastUnzipResult = UNZ_BADZIPFILE;
        return false;
    }
    auto reader = static_cast<unzFile>(entry.reader);
    unz64_file_pos position{entry.position[0], entry.position[1]};
    int result = unzGoToFilePos64(reader, &position);
    if (result == UNZ_OK) result = unzOpenCurrentFile(reader);
    if (result != UNZ_OK) {
        lastUnzipResult = result;
        return false;
    }
    if (buffer.size() < entry.uncompressedSize) buffer.resize(static_cast<size_t>(entry.uncompressedSize));
    // Never more than the entry's size, whatever the data holds.
    const int read = unzReadCurrentFile(reader, buffer.data(), static_cast<unsigned>(entry.uncompressedSize));
    // Closing checks the CRC once everything was read.
    const int closed = unzCloseCurrentFile(reader);
    lastUnzipResult = read < 0 ? read : closed;
    if (read != static_cast<int>(entry.uncompressedSize) || closed != UNZ_OK) return false;
    length = static_cast<size_t>(read);
    return true;
}

void CZipPlayer::ZipPlayerThread() {
    [[maybe_unused]] GdiplusRef codecs;
    CImage image;
    std::vector<unsigned char> buffer;
    // One round lasts until one frame period after the last picture, so the first picture follows
    // the last at the series' own pace, and a series of one picture does not spin.
    const double first = timeline.begin()->first, last = timeline.rbegin()->first;
    const double period =
        timeline.size() > 1 ? (last - first) / static_cast<double>(timeline.size() - 1) : kSingleImagePeriod;
    const double roundEnd = last + std::max(period, 0.001);
    double start = Seconds();
    auto node = timeline.begin();
    while (!stopRequest) {
        const double clock = Seconds() - start;
        const double due = node == timeline.end() ? roundEnd : node->first;
        if (due > clock) {
            Sleep(static_cast<DWORD>(std::min(5.0, (due - clock) * 200)));
            continue;
        }
        if (node == timeline.end()) {
            start = Seconds();
            node = timeline.begin();
            continue;
        }
        size_t length = 0;
        if (Extract(*node->second, buffer, length) && DecodeImageBytes(image, buffer.data(), length))
            DeliverFrame(image, node->first);
        ++node;
    }
}

void CZipPlayer::DeliverFrame(CImage& image, double time) {
    const VideoSampleCallback callback = owner->videoGrabber.videoCallback;
    if (!callback || image.IsNull()) return;
    const int w = image.GetWidth(), h = image.GetHeight(), b = image.GetBPP();
    GUID subtype;
    switch (b) {
    case 8:
        subtype = MEDIASUBTYPE_RGB8;
        break;
    case 16:
        subtype = MEDIASUBTYPE_RGB565;
        break;
    case 24:
        subtype = MEDIASUBTYPE_RGB24;
        break;
    case 32:
        subtype = MEDIASUBTYPE_RGB32;
        break;
    default:
        return;
    }
    void* pixels = PrepareDib(image, -1, -1, -1);
    if (!pixels) return;
    owner->videoGrabber.mediaType.subtype = subtype;
    // The header in a block at least as large as the grabber's own header area, which hosts may read as a
    // whole; an 8-bit image's colours follow the header.
    alignas(8) BYTE format[sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)]{};
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = w;
    header.biHeight = h;
    header.biBitCount = static_cast<WORD>(b);
    std::memcpy(format, &header, sizeof header);
    if (b == 8) image.GetColorTable(0, 256, reinterpret_cast<RGBQUAD*>(format + sizeof header));
    // Rows are padded to 4 bytes: the block is stride x height.
    callback(owner->videoGrabber.userData, time, pixels, static_cast<unsigned>(DibStride(w, b) * h), format);
}
