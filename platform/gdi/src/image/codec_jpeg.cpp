// JPEG through TurboJPEG, which reports errors as values (no jumps across our frames).
// Colour pictures decode to 24 bits, greyscale ones to 8 bits with a grey ramp.
#include "codec.h"

#include <turbojpeg.h>

#include <cstring>

namespace zt::gdi::codec {

namespace {

// TurboJPEG handles are per thread: each thread keeps one of each kind while they work. A call
// that failed may leave a handle mid-stream, so such a handle is dropped and the next call
// starts with a fresh one.
class TjSlot {
public:
    explicit TjSlot(tjhandle (*init)()) : init_(init) {}
    ~TjSlot() { Discard(); }
    TjSlot(const TjSlot&) = delete;
    TjSlot& operator=(const TjSlot&) = delete;
    tjhandle Get() {
        if (!h_) h_ = init_();
        return h_;
    }
    void Discard() {
        if (h_) tjDestroy(h_);
        h_ = nullptr;
    }

private:
    tjhandle (*init_)();
    tjhandle h_ = nullptr;
};

// Drops the slot's handle unless the call ends in success.
class DiscardUnlessDone {
public:
    explicit DiscardUnlessDone(TjSlot& slot) : slot_(slot) {}
    ~DiscardUnlessDone() {
        if (!done_) slot_.Discard();
    }
    void Done() { done_ = true; }

private:
    TjSlot& slot_;
    bool done_ = false;
};

TjSlot& Decompressor() {
    thread_local TjSlot slot(tjInitDecompress);
    return slot;
}
TjSlot& Compressor() {
    thread_local TjSlot slot(tjInitCompress);
    return slot;
}

// The quality the designed encoder uses when none is given.
constexpr int kDefaultQuality = 75;

// An end-of-image marker near the end tells a complete stream from a cut one; entropy-coded
// data cannot hold FF D9, and cameras may pad after the marker.
bool HasEndMarker(std::span<const BYTE> b) {
    const size_t from = b.size() > 4096 ? b.size() - 4096 : 0;
    for (size_t i = b.size(); i-- > from + 1;)
        if (b[i - 1] == 0xFF && b[i] == 0xD9) return true;
    return false;
}

} // namespace

Picture DecodeJpeg(std::span<const BYTE> b) {
    if (b.empty() || b.size() > 0xFFFFFFFFu) return {};
    TjSlot& slot = Decompressor();
    DiscardUnlessDone guard(slot);
    tjhandle tj = slot.Get();
    if (!tj) return {};
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(tj, b.data(), static_cast<unsigned long>(b.size()), &width, &height, &subsamp,
                            &colorspace) != 0)
        return {};
    if (!SizeAllowed(width, height)) return {};
    const bool grey = colorspace == TJCS_GRAY;
    auto dib = DibSection::Create(width, height, grey ? 8 : 24);
    if (!dib) return {};
    if (grey) std::copy(GreyRamp().begin(), GreyRamp().end(), dib->Colors().begin());
    // Progressive streams are held to a sane number of scans so that hostile ones cannot spin.
    const int flags = TJFLAG_BOTTOMUP | TJFLAG_LIMITSCANS;
    if (tjDecompress2(tj, b.data(), static_cast<unsigned long>(b.size()), dib->Bits(), width, dib->Stride(),
                      height, grey ? TJPF_GRAY : TJPF_BGR, flags) != 0) {
        // Warnings about odd but complete streams (extra bytes between markers) are common with
        // cameras and keep the picture; a stream cut short does not.
        if (tjGetErrorCode(tj) != TJERR_WARNING || !HasEndMarker(b)) return {};
        return {dib, false}; // kept, but the handle starts afresh
    }
    guard.Done();
    return {dib, false};
}

bool EncodeJpeg(const DibSection& dib, std::vector<BYTE>& out) {
    TjSlot& slot = Compressor();
    DiscardUnlessDone guard(slot);
    tjhandle tj = slot.Get();
    if (!tj) return false;
    const int w = dib.Width(), h = dib.Height();
    const BYTE* src = dib.Bits();
    int pitch = dib.Stride();
    int format = TJPF_BGR;
    int flags = dib.TopDown() ? 0 : TJFLAG_BOTTOMUP;
    std::vector<BYTE> converted;
    if (dib.Bpp() == 32 && !dib.BitFields()) {
        format = TJPF_BGRX;
    } else if (dib.Bpp() != 24) {
        const size_t stride = size_t(w) * 3;
        converted.resize(stride * size_t(h));
        for (int y = 0; y < h; ++y)
            RowToBgr(dib, y, converted.data() + stride * size_t(y));
        src = converted.data();
        pitch = int(stride);
        flags = 0;
    }
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int rc =
        tjCompress2(tj, src, w, pitch, h, format, &jpeg, &size, TJSAMP_420, kDefaultQuality, flags);
    if (rc == 0) out.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    if (rc != 0) return false;
    guard.Done();
    return true;
}

} // namespace zt::gdi::codec
