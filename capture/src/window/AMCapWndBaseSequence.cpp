// The capture window's image-sequence operations: capture into zip archives and their playback.
#include "AMCapWndBase.h"
#include "IPCamera.h"
#include "ZipPlayer.h"
#include "ZipSequence.h"

bool CAMCapWndBase::StartSequenceCapture() {
    CaptureState& s = *state;
    CString first = s.captureFile;
    CString series;
    {
        CSingleLock guard(&zipLock, TRUE);
        series = zipSeries;
    }
    // After a roll-over the capture file names the series' last archive: a new sequence begins
    // on the series' own name again rather than being refused.
    if (!IsSequenceArchiveName(first) && InSeries(series, first)) {
        first = series;
        wcsncpy(s.captureFile, first.GetString(), MAX_PATH - 1);
        s.captureFile[MAX_PATH - 1] = L'\0';
        if (m_hWnd) SetWindowText(L" - " + first);
    }
    if (!IsSequenceArchiveName(first)) {
        RecordError(L"Cannot capture an image sequence: the capture file must be named *.zip");
        return false;
    }
    // The video capture's writer holds its file: two writers would leave neither whole.
    if (s.capturing && s.fileSink) {
        LPOLESTR writing = nullptr;
        const bool same =
            SUCCEEDED(s.fileSink->GetCurFile(&writing, nullptr)) && writing && InSeries(first, writing);
        CoTaskMemFree(writing);
        if (same) {
            RecordError(L"Cannot capture an image sequence: the video capture writes %ls", first.GetString());
            return false;
        }
    }
    {
        CSingleLock guard(&zipLock, TRUE);
        if (zipWriter) zipWriter->Close();
        zipWriter.reset();
        zipBytes = 0;
        zipSeries = first;
        zipName = first;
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

bool CAMCapWndBase::SequenceWrites(LPCWSTR file) {
    CSingleLock guard(&zipLock, TRUE);
    return zipCapturing && file && InSeries(zipSeries, file);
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
        // Nothing plays: neither the empty player nor the run state may leave the window looking
        // busy, which would refuse captures and previews with nothing left to stop.
        DeleteZipPlayer();
        state->runState = 0;
        return false;
    }
    Invalidate(TRUE);
    return true;
}

void CAMCapWndBase::DeleteZipPlayer() {
    delete zipPlayer;
    zipPlayer = nullptr;
}
