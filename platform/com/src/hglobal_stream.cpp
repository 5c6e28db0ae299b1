#include "com/stream.h"

#include "win/memory.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>

namespace {

// A stream over a global block. The logical size is kept apart from the block's size, which
// grows ahead of writes so that a long series of small writes stays linear.
class HGlobalStream final : public IStream {
public:
    HGlobalStream(HGLOBAL block, SIZE_T size, bool ownsBlock)
        : block_(block), size_(size), owns_(ownsBlock) {}

    HGLOBAL Block() const { return block_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
            *object = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG bytes, ULONG* read) override {
        if (read) *read = 0;
        if (!buffer && bytes) return STG_E_INVALIDPOINTER;
        std::lock_guard lock(lock_);
        ULONGLONG n = pos_ < size_ ? std::min<ULONGLONG>(bytes, size_ - pos_) : 0;
        if (n) {
            auto* base = static_cast<const BYTE*>(GlobalLock(block_));
            if (!base) return E_HANDLE;
            std::memcpy(buffer, base + pos_, n);
            GlobalUnlock(block_);
            pos_ += n;
        }
        if (read) *read = static_cast<ULONG>(n);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG bytes, ULONG* written) override {
        if (written) *written = 0;
        if (!buffer && bytes) return STG_E_INVALIDPOINTER;
        if (!bytes) return S_OK;
        std::lock_guard lock(lock_);
        const ULONGLONG end = pos_ + bytes;
        if (end < pos_ || end > kMaxSize) return STG_E_MEDIUMFULL;
        if (HRESULT hr = ReserveLocked(end); FAILED(hr)) return hr;
        auto* base = static_cast<BYTE*>(GlobalLock(block_));
        if (!base) return E_HANDLE;
        if (pos_ > size_) std::memset(base + size_, 0, pos_ - size_); // a seek past the end left a gap
        std::memcpy(base + pos_, buffer, bytes);
        GlobalUnlock(block_);
        pos_ = end;
        size_ = std::max(size_, end);
        if (written) *written = bytes;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
        std::lock_guard lock(lock_);
        LONGLONG base;
        switch (origin) {
        case STREAM_SEEK_SET:
            base = 0;
            break;
        case STREAM_SEEK_CUR:
            base = static_cast<LONGLONG>(pos_);
            break;
        case STREAM_SEEK_END:
            base = static_cast<LONGLONG>(size_);
            break;
        default:
            return STG_E_INVALIDFUNCTION;
        }
        LONGLONG target;
        if (__builtin_add_overflow(base, move.QuadPart, &target) || target < 0) return STG_E_INVALIDFUNCTION;
        pos_ = static_cast<ULONGLONG>(target);
        if (position) position->QuadPart = pos_;
        return S_OK;
    }

    // Shrinking keeps the block's capacity; only the stream's size changes.
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
        std::lock_guard lock(lock_);
        if (size.QuadPart > kMaxSize) return STG_E_MEDIUMFULL;
        if (size.QuadPart > size_) {
            if (HRESULT hr = ReserveLocked(size.QuadPart); FAILED(hr)) return hr;
            auto* base = static_cast<BYTE*>(GlobalLock(block_));
            if (!base) return E_HANDLE;
            std::memset(base + size_, 0, size.QuadPart - size_);
            GlobalUnlock(block_);
        }
        size_ = size.QuadPart;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; } // memory has nothing to flush

    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        std::lock_guard lock(lock_);
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = size_;
        return S_OK;
    }

private:
    static constexpr HRESULT STG_E_INVALIDPOINTER = zt_hr(0x80030009);
    // Sizes stay within what ULONG-sized reads and the designed stream sizes allow in practice.
    static constexpr ULONGLONG kMaxSize = std::numeric_limits<SSIZE_T>::max() / 2;

    ~HGlobalStream() {
        if (owns_) GlobalFree(block_);
    }

    // Grows the block to hold at least `end` bytes, doubling so that appends stay amortised.
    HRESULT ReserveLocked(ULONGLONG end) {
        SIZE_T capacity = GlobalSize(block_);
        if (end <= capacity) return S_OK;
        SIZE_T grown = std::max<SIZE_T>(end, std::min<SIZE_T>(capacity * 2, kMaxSize));
        // A movable block keeps its handle. A fixed block's handle is its address, so it may not
        // move under the caller: it grows in place or the write fails.
        if (GlobalReAlloc(block_, grown, 0) != block_) return STG_E_MEDIUMFULL;
        return S_OK;
    }

    std::atomic<ULONG> refs_{1};
    std::mutex lock_; // guards pos_, size_ and the block's contents and size
    HGLOBAL block_;
    ULONGLONG size_;
    ULONGLONG pos_ = 0;
    bool owns_;
};

} // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL h, BOOL deleteOnRelease, LPSTREAM* stream) {
    if (!stream) return E_INVALIDARG;
    *stream = nullptr;
    SIZE_T size = 0;
    if (h) {
        if (!GlobalLock(h)) return E_INVALIDARG; // not a live block
        GlobalUnlock(h);
        size = GlobalSize(h);
    } else {
        h = GlobalAlloc(GMEM_MOVEABLE, 0);
        if (!h) return E_OUTOFMEMORY;
    }
    *stream = new HGlobalStream(h, size, deleteOnRelease != FALSE);
    return S_OK;
}

HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* h) {
    if (!h) return E_INVALIDARG;
    *h = nullptr;
    auto* own = dynamic_cast<HGlobalStream*>(stream);
    if (!own) return E_INVALIDARG;
    *h = own->Block();
    return S_OK;
}
