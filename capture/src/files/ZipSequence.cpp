// Image-sequence capture into zip archives: archive names and the frame callback.
#include "ZipSequence.h"

#include "AMCapWndBase.h"

#include <win/path.h>
#include <win/text.h>

#include <cmath>
#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <fstream>

volatile int lastZipResult = 0;
volatile int lastUnzipResult = 0;

CString NextArchiveName(const CString& name, int limit) {
    CString next;
    if (name.GetLength() < 4) {
        next = name + L".z01";
    } else {
        const int cut = name.GetLength() - 2;
        const CString tail = name.Mid(cut);
        const unsigned value =
            std::iswdigit(tail[0]) ? static_cast<unsigned>(std::wcstoul(tail.GetString(), nullptr, 10)) : 0;
        CString counted;
        counted.Format(L"%02u", value + 1);
        next = name.Left(cut) + counted;
    }
    return next.GetLength() < limit ? next : CString();
}

bool IsRollOverArchive(const CString& archive, const CString& file, bool ignoreCase) {
    // Only a ".zip" name starts a series; its roll-overs are the names the writer counts up to,
    // so they are made the same way rather than guessed from a pattern.
    if (archive.GetLength() < 4 || archive.Right(4).CompareNoCase(L".zip") != 0) return false;
    // Cheap tests first: the stem, then a few digits (six already take hundreds of roll-overs).
    const int stem = archive.GetLength() - 2;
    const int digits = file.GetLength() - stem;
    if (digits < 2 || digits > 6) return false;
    if ((ignoreCase ? file.Left(stem).CompareNoCase(archive.Left(stem))
                    : file.Left(stem).Compare(archive.Left(stem))) != 0)
        return false;
    for (int i = stem; i < file.GetLength(); ++i)
        if (!std::iswdigit(file[i])) return false;
    for (CString next = NextArchiveName(archive, file.GetLength() + 1);
         !next.IsEmpty() && next.GetLength() <= file.GetLength();
         next = NextArchiveName(next, file.GetLength() + 1)) {
        if ((ignoreCase ? next.CompareNoCase(file) : next.Compare(file)) == 0) return true;
    }
    return false;
}

bool IsSeriesArchive(const CString& archive, const CString& file) {
    return file.CompareNoCase(archive) == 0 || IsRollOverArchive(archive, file, true);
}

bool InSeries(const CString& series, const CString& file) {
    if (series.IsEmpty() || file.IsEmpty()) return false;
    namespace fs = std::filesystem;
    const fs::path a(zt::win::NativePath(series)), b(zt::win::NativePath(file));
    if (!IsSeriesArchive(CString(zt::win::Utf8ToWide(a.filename().string()).c_str()),
                         CString(zt::win::Utf8ToWide(b.filename().string()).c_str())))
        return false;
    std::error_code error;
    const fs::path folderA = fs::weakly_canonical(fs::absolute(a, error).parent_path(), error);
    const fs::path folderB = fs::weakly_canonical(fs::absolute(b, error).parent_path(), error);
    return folderA == folderB;
}

bool IsSequenceArchiveName(const CString& name) {
    // The player takes only ".zip" names, and the name needs a file part before it.
    if (name.GetLength() < 5 || name.Right(4).CompareNoCase(L".zip") != 0) return false;
    const wchar_t before = name[name.GetLength() - 5];
    return before != L'/' && before != L'\\';
}

std::string SequenceEntryName(double t, double base, const wchar_t* extension) {
    double ms = (t - base) * 1000.0 + 0.5;
    // Sample times that start again (a rebuilt graph) are not turned into huge names.
    if (!(ms >= 0)) ms = 0;
    if (ms > 4294967295.0) ms = 4294967295.0;
    char number[16];
    std::snprintf(number, sizeof number, "%010u", static_cast<unsigned>(ms));
    std::string name = number;
    name += '.';
    for (const wchar_t* p = extension ? extension : L""; *p; ++p)
        name += *p < 0x80 ? static_cast<char>(*p) : '_';
    return name;
}

namespace {

// Whether the file begins as a zip archive does (an entry, or the end record of an empty one).
bool LooksLikeZip(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    char head[4] = {};
    if (!in.read(head, 4)) return false;
    return head[0] == 'P' && head[1] == 'K' &&
           ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6));
}

} // namespace

void RemoveEarlierRollOvers(const CString& first) {
    // Only names the writer itself makes from this name, holding an archive, are removed - by the
    // player's rule, case aside, so that none it would collect is left.
    const std::filesystem::path path(zt::win::NativePath(first));
    const CString own(zt::win::Utf8ToWide(path.filename().string()).c_str());
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(
             path.has_parent_path() ? path.parent_path() : std::filesystem::path("."), error)) {
        const CString file(zt::win::Utf8ToWide(item.path().filename().string()).c_str());
        if (file != own && item.is_regular_file(error) && IsSeriesArchive(own, file) &&
            LooksLikeZip(item.path()))
            std::filesystem::remove(item.path(), error);
    }
}

int AddSequenceFrame(void* user, const void* bytes, int size, double t, const wchar_t* extension) {
    auto* window = static_cast<CAMCapWndBase*>(user);
    if (!window || !bytes || size <= 0) return -1;
    CaptureState& s = *window->state;
    CSingleLock guard(&window->zipLock, TRUE);
    // An image still in flight when capture stopped must not start a new archive over the
    // finished one.
    if (!window->zipCapturing) return -1;
    bool rolledOver = false;
    if (window->zipWriter && window->zipBytes + static_cast<unsigned long long>(size) > kZipRollOverBytes) {
        window->zipWriter->Close();
        window->zipWriter.reset();
        window->zipBytes = 0;
        const CString next = NextArchiveName(window->zipName, MAX_PATH);
        if (next.IsEmpty()) {
            // No further name fits: the sequence ends with the archives it has.
            window->zipCapturing = false;
            lastZipResult = kZipParamError;
            return kZipParamError;
        }
        // The window's capture file follows the series, unless the host named another since.
        if (window->zipName == s.captureFile) {
            wcsncpy(s.captureFile, next.GetString(), MAX_PATH - 1);
            s.captureFile[MAX_PATH - 1] = L'\0';
        }
        window->zipName = next;
        rolledOver = true;
    }
    if (!window->zipWriter) {
        if (!rolledOver) {
            window->zipTimeBase = t;
            // The series' first image replaces the earlier series, whose roll-overs would join
            // this one's playback; until then the earlier one stays whole.
            RemoveEarlierRollOvers(window->zipName);
        }
        auto writer = std::make_unique<CZipArchiveWriter>();
        if (!writer->Create(window->zipName)) return -1;
        writer->SetLevel(1);
        window->zipWriter = std::move(writer);
    }
    SYSTEMTIME local;
    GetLocalTime(&local);
    const int result = window->zipWriter->AddEntry(SequenceEntryName(t, window->zipTimeBase, extension),
                                                   bytes, static_cast<size_t>(size), local);
    if (result == kZipOk) window->zipBytes += static_cast<unsigned long long>(size);
    lastZipResult = result;
    return result;
}
