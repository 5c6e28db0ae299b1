// The compressor chooser and the names it keeps, and the audio format chooser of the audio
// capture pin.
#include "AMCapWndBase.h"

#include "FiltersDlg.h"
#include "ProfileStore.h"

#include <msacm.h>

#include <algorithm>
#include <cstring>

namespace {

using zt::com::ComPtr;

// Serves both as the answer to a default request and as the fallback handed to the profile read in
// ReadEncoderName.
constexpr wchar_t kUncompressed[] = L"Uncompressed (RGB)";

// The video compressor category's monikers, in the system's order; false when the enumerator
// cannot be made.
bool CompressorMonikers(ComPtr<IEnumMoniker>* list) {
    ComPtr<ICreateDevEnum> devEnum;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                devEnum.PutVoid())) ||
        !devEnum)
        return false;
    // An empty category gives S_FALSE and a null enumerator. The result is not looked at, so true
    // can come with a null list, and callers test the list before calling Next.
    devEnum->CreateClassEnumerator(CLSID_VideoCompressorCategory, list->Put(), 0);
    return true;
}

} // namespace

// Returns an empty vector both on failure and when there are no compressors; only the failure
// records an error. An entry's place here is not its place in the system's order, so a choice goes
// back to its moniker by name.
std::vector<CString> CAMCapWndBase::ListVideoCompressors() {
    std::vector<CString> names;
    ComPtr<IEnumMoniker> list;
    if (!CompressorMonikers(&list)) {
        RecordError(L"Error Creating Device Enumerator");
        return names;
    }
    ComPtr<IMoniker> moniker;
    while (list && list->Next(1, moniker.Put(), nullptr) == S_OK) {
        CString name;
        if (SUCCEEDED(ReadMonikerName(moniker.Get(), &name))) names.push_back(name);
    }
    // Compare is case-sensitive, so "Zebra" comes before "alpha". Equal names are kept and stay in
    // the system's order.
    std::stable_sort(names.begin(), names.end(),
                     [](const CString& a, const CString& b) { return a.Compare(b) < 0; });
    return names;
}

CString CAMCapWndBase::ReadEncoderName(bool useDefault) {
    if (useDefault) return kUncompressed;
    wchar_t text[kProfileTextChars];
    ReadProfileText(group, L"encoder", kUncompressed, text);
    return text;
}

// Takes the first moniker whose name matches exactly, case included; a later duplicate cannot be
// reached. With a null out it only tells whether the name exists.
bool CAMCapWndBase::FindCompressorMoniker(const CString& name, IMoniker** out) {
    if (out) *out = nullptr;
    ComPtr<IEnumMoniker> list;
    if (!CompressorMonikers(&list)) {
        RecordError(L"Error Creating Device Enumerator");
        return false;
    }
    ComPtr<IMoniker> moniker;
    while (list && list->Next(1, moniker.Put(), nullptr) == S_OK) {
        CString friendly;
        if (FAILED(ReadMonikerName(moniker.Get(), &friendly)) || friendly != name) continue;
        // Detach passes the reference on, so the caller must release it.
        if (out) *out = moniker.Detach();
        return true;
    }
    return false;
}

void CAMCapWndBase::RunCompressorDialog(LPCWSTR title, LPCWSTR configure, LPCWSTR ok, LPCWSTR cancel) {
    CFiltersDlg dialog(this, this);
    if (title) dialog.titleCaption = title;
    if (configure) dialog.configureCaption = configure;
    if (ok) dialog.okCaption = ok;
    if (cancel) dialog.cancelCaption = cancel;
    dialog.compressorNames = ListVideoCompressors();
    dialog.DoModal();
}

// Edits the pin's current format in the ACM chooser, then takes the graph down, sets the format
// and rebuilds the preview. Cancelling leaves graph and pin untouched.
void CAMCapWndBase::PickAudioFormat() {
    CaptureState& s = *state;
    // A new format means a new graph: never under a running capture.
    if (!s.audioStreamConfig || s.capturing) return;
    AM_MEDIA_TYPE* type = nullptr;
    if (FAILED(s.audioStreamConfig->GetFormat(&type)) || !type) return;
    // 16 bytes reach through wBitsPerSample, just short of cbSize.
    if (!type->pbFormat || type->cbFormat < 16) {
        DeleteMediaType(type);
        return;
    }
    // The block holds the whole current format and any format the chooser may answer.
    DWORD largest = 0;
    // On failure largest stays 0, and the other two sizes still make the block big enough for the
    // current format.
    acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &largest);
    const DWORD size = std::max<DWORD>({largest, type->cbFormat, DWORD(sizeof(WAVEFORMATEX))});
    // Zeroing matters for a 16-byte format: its copy leaves cbSize unwritten, and it then reads as
    // 0.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    auto* block = memory ? static_cast<BYTE*>(GlobalLock(memory)) : nullptr;
    if (block) {
        std::memcpy(block, type->pbFormat, type->cbFormat);
        ACMFORMATCHOOSEW choose{};
        choose.cbStruct = sizeof choose;
        // Makes the chooser open on the format already in the block.
        choose.fdwStyle = ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT;
        choose.hwndOwner = m_hWnd;
        choose.pwfx = reinterpret_cast<LPWAVEFORMATEX>(block);
        choose.cbwfx = size;
        choose.fdwEnum = ACM_FORMATENUMF_HARDWARE | ACM_FORMATENUMF_INPUT;
        if (acmFormatChooseW(&choose) == MMSYSERR_NOERROR) {
            if (s.runState != 0) HaltPreview();
            // The pin takes a new format only while it is not connected.
            if (s.previewGraphBuilt || s.captureGraphBuilt) DismantleGraph();
            const auto* chosen = reinterpret_cast<const WAVEFORMATEX*>(block);
            // Plain PCM with cbSize 0 gives 18 bytes; a format with 32 extra bytes gives 50. The
            // block's size caps the copy.
            const DWORD bytes = std::min<DWORD>(size, DWORD(sizeof(WAVEFORMATEX)) + chosen->cbSize);
            // DeleteMediaType frees pbFormat with CoTaskMemFree, so the new block must come from
            // the same allocator. The old one is freed only once this has succeeded.
            auto* format = static_cast<BYTE*>(CoTaskMemAlloc(bytes));
            if (format) {
                std::memcpy(format, block, bytes);
                CoTaskMemFree(type->pbFormat);
                type->pbFormat = format;
                type->cbFormat = bytes;
                type->formattype = FORMAT_WaveFormatEx;
                type->lSampleSize = chosen->nBlockAlign;
                if (SUCCEEDED(s.audioStreamConfig->SetFormat(type)) && s.audioMoniker) {
                    // Kept for the device's next opening, which would otherwise put the default back.
                    chosenAudioFormat = *chosen;
                    chosenAudioDevice = s.audioMoniker;
                }
            }
            // Runs even when SetFormat failed, because the graph has been dismantled by then.
            if (s.wantPreview && AssemblePreviewGraph()) PostMessage(WM_CAPWND_RUN);
        }
        GlobalUnlock(memory);
    }
    if (memory) GlobalFree(memory);
    DeleteMediaType(type);
}
