// Image-sequence capture into zip archives and the capture window's sequence operations.
#include "ZipSequence.h"

#include "AMCapWndBase.h"
#include "IPCamera.h"
#include "ZipPlayer.h"

#include <win/path.h>
#include <win/text.h>

#include <cmath>
#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <fstream>

volatile int lastZipResult = 0;
volatile int lastUnzipResult = 0;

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

int AddSequenceFrame(void* user, const void* bytes, int size, double t, const wchar_t* extension) {
    auto* window = static_cast<CAMCapWndBase*>(user);
    if (!window || !bytes || size <= 0) return -1;
    CaptureState& s = *window->state;
    CSingleLock guard(&window->zipLock, TRUE);
    // An image still in flight when capture stopped must not start a new archive over the
    // finished one.
    if (!window->zipCapturing) return -1;
    bool rolledOver = false;
    if (window->zipWriter && (window->zipBytes + static_cast<unsigned long long>(size) > kZipRollOverBytes ||
                              window->zipWriter->EntryCount() >= 0xFFFF)) {
        window->zipWriter->Close();
        window->zipWriter.reset();
        window->zipBytes = 0;
        const CString next = NextArchiveName(s.captureFile, MAX_PATH);
        if (next.IsEmpty()) {
            // No further name fits: the sequence ends with the archives it has.
            window->zipCapturing = false;
            lastZipResult = kZipParamError;
            return kZipParamError;
        }
        wcsncpy(s.captureFile, next.GetString(), MAX_PATH - 1);
        s.captureFile[MAX_PATH - 1] = L'\0';
        rolledOver = true;
    }
    if (!window->zipWriter) {
        if (!rolledOver) window->zipTimeBase = t;
        auto writer = std::make_unique<CZipArchiveWriter>();
        if (!writer->Create(s.captureFile)) return -1;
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

bool CAMCapWndBase::StartSequenceCapture() {
    CaptureState& s = *state;
    const CString first = s.captureFile;
    if (!IsSequenceArchiveName(first)) {
        RecordError(L"Cannot capture an image sequence: the capture file must be named *.zip");
        return false;
    }
    {
        CSingleLock guard(&zipLock, TRUE);
        if (zipWriter) zipWriter->Close();
        zipWriter.reset();
        zipBytes = 0;
        // Counted archives of an earlier, longer sequence would join this one's playback. Only
        // names the writer itself makes from this name, holding an archive, are removed.
        const std::filesystem::path path(zt::win::NativePath(first));
        const CString own(zt::win::Utf8ToWide(path.filename().string()).c_str());
        std::error_code error;
        for (const auto& item : std::filesystem::directory_iterator(
                 path.has_parent_path() ? path.parent_path() : std::filesystem::path("."), error)) {
            const CString file(zt::win::Utf8ToWide(item.path().filename().string()).c_str());
            if (item.is_regular_file(error) && IsRollOverArchive(own, file, false) &&
                LooksLikeZip(item.path()))
                std::filesystem::remove(item.path(), error);
        }
        zipCapturing = true;
    }
    // Callback locks (the grabber's, the camera's) come before zipLock: set them without it.
    if (httpCamera) {
        // The camera's own JPEG bytes are kept, not frames encoded again from the decoded image.
        videoGrabber.SetPngCallback(nullptr, nullptr);
        httpCamera->SetCallback(&AddSequenceFrame, this);
    } else {
        videoGrabber.SetPngCallback(&AddSequenceFrame, this);
    }
    return true;
}

void CAMCapWndBase::CloseSequenceArchive() {
    videoGrabber.SetPngCallback(nullptr, nullptr);
    // The camera calls back under its lock, which comes before zipLock.
    if (httpCamera) httpCamera->SetCallback(nullptr, nullptr);
    CSingleLock guard(&zipLock, TRUE);
    zipCapturing = false;
    if (zipWriter) zipWriter->Close();
    zipWriter.reset();
    zipBytes = 0;
}

bool CAMCapWndBase::SequenceCapturing() {
    CSingleLock guard(&zipLock, TRUE);
    return zipCapturing;
}

bool CAMCapWndBase::StartZipPlayback(LPCWSTR name, double startTime) {
    state->runState = 1;
    DeleteZipPlayer();
    zipPlayer = new CZipPlayer(this);
    zipPlayer->startOffset = startTime > 0 ? startTime : 0;
    if (name && zipPlayer->pattern != name) zipPlayer->OpenSequence(name);
    if (zipPlayer->timeline.empty() || !zipPlayer->Start()) {
        // Nothing plays: the window is not left looking busy.
        state->runState = 0;
        return false;
    }
    return true;
}

void CAMCapWndBase::DeleteZipPlayer() {
    delete zipPlayer;
    zipPlayer = nullptr;
}
