/*
 * Draws a frame's content into an off-screen 24-bit bitmap, encodes that as PNG in memory and
 * hands the bytes to the owner's WriteFile. Both exports draw through ImageDC, whose scope ends
 * before encoding starts, so the bitmap's DC is released by then. SaveFrameImage also holds the
 * frame's lock for its drawing scope and gives it up before encoding and calling WriteFile.
 */
#include "HistImages.h"

#include "WndHistFrame.h"
#include "WndHistView.h"
#include "ZtStatHist.h"

#include <afxwin.h>

#include <cstring>

namespace {

// The image's own drawing DC, for the time of one drawing.
class ImageDC {
public:
    explicit ImageDC(const CImage& image) : image_(image) { dc_.Attach(image.GetDC()); }
    // Detaching comes first, as the CDC destructor would otherwise delete a DC that the image has
    // to release itself.
    ~ImageDC() {
        dc_.Detach();
        image_.ReleaseDC();
    }
    ImageDC(const ImageDC&) = delete;
    ImageDC& operator=(const ImageDC&) = delete;
    CDC* operator->() { return &dc_; }
    CDC* get() { return &dc_; }

private:
    const CImage& image_;
    CDC dc_;
};

} // namespace

bool SaveImageToPng(const CImage& image, std::vector<BYTE>& bytes) {
    if (image.IsNull()) return false;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 0);
    if (block == nullptr) return false;
    IStream* stream = nullptr;
    // FALSE means that releasing the stream does not free the memory, so the code here frees it.
    if (FAILED(CreateStreamOnHGlobal(block, FALSE, &stream)) || stream == nullptr) {
        GlobalFree(block);
        return false;
    }
    bool ok = SUCCEEDED(image.Save(stream, Gdiplus::ImageFormatPNG));
    if (ok) {
        STATSTG stat{};
        HGLOBAL current = nullptr;
        ok = SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) &&
             SUCCEEDED(GetHGlobalFromStream(stream, &current));
        if (ok) {
            bytes.resize(static_cast<size_t>(stat.cbSize.QuadPart));
            if (!bytes.empty()) {
                const void* data = GlobalLock(current);
                ok = data != nullptr;
                if (ok) std::memcpy(bytes.data(), data, bytes.size());
                GlobalUnlock(current);
            }
            // A stream that grows from zero bytes may have moved to another block, so the handle
            // it reports now is the one to free.
            block = current;
        }
    }
    stream->Release();
    GlobalFree(block);
    // An encoding that yields zero bytes counts as failure.
    return ok && !bytes.empty();
}

bool ExportFrameImage(CWndHistFrame* frame, const wchar_t* name) {
    if (frame == nullptr) return false;
    CImage image;
    if (!image.Create(1600, 800, 24)) return false;
    {
        ImageDC dc(image);
        const CRect all(0, 0, 1600, 800);
        dc->FillSolidRect(&all, RGB(255, 255, 255));
        if (CWndHistView* view = frame->View()) view->DrawTo(dc.get(), all);
    }
    std::vector<BYTE> bytes;
    if (!SaveImageToPng(image, bytes)) return false;
    return frame->owner->WriteFile(name, bytes.data(), static_cast<unsigned>(bytes.size()), true, false);
}

bool SaveFrameImage(CWndHistFrame* frame, unsigned index, const wchar_t* name) {
    if (frame == nullptr) return false;
    CWndHistView* view = frame->View();
    CImage image;
    {
        CSingleLock hold(&frame->lock, TRUE);
        if (index >= frame->stored.size() || view == nullptr) return false;
        const CWndHistView::HostAnswers host = view->AskHostLocked(hold);
        if (index >= frame->stored.size()) return false; // removed while the host answered
        if (!image.Create(1280, 800, 24)) return false;
        ImageDC dc(image);
        const CRect all(0, 0, 1280, 800);
        view->PrepareRange();
        // The time-window drawing ignores index, yet index must still name a stored entry to get
        // this far.
        if (frame->timeWindows)
            view->DrawPeView(dc.get(), all, host);
        else
            view->DrawPanel(dc.get(), all, index);
    }
    std::vector<BYTE> bytes;
    if (!SaveImageToPng(image, bytes)) return false;
    // The host's answer is the result: an image it refused was not saved.
    return frame->owner->WriteFile(name, bytes.data(), static_cast<unsigned>(bytes.size()), true, true);
}
