// Samples that carry a lent frame instead of a copy of it.
#include "PushFrameAllocator.h"

#include "PushImageSource.h"

#include <cstdint>
#include <new>

// Remembers its own buffer and length, because SetPointer overwrites the ones the base class holds
// and they are needed again once a lent frame is taken back.
class CPushFrameAllocator::Sample final : public CMediaSample {
public:
    Sample(CBaseAllocator* allocator, HRESULT* phr, BYTE* buffer, LONG length)
        : CMediaSample(L"Push frame sample", allocator, phr, buffer, length), own(buffer), ownSize(length) {}

    void Lend(BYTE* frame, LONG size) {
        lent = frame;
        SetPointer(frame, size);
    }
    // The lent frame, if any, the sample back on its own buffer.
    BYTE* TakeLent() {
        BYTE* frame = lent;
        if (frame) {
            // Clearing the mark makes a later release without a new loan return null, so one frame
            // is not given back twice.
            lent = nullptr;
            SetPointer(own, ownSize);
        }
        return frame;
    }
    CBaseAllocator* Allocator() const { return m_pAllocator; }

private:
    BYTE* const own;
    const LONG ownSize;
    BYTE* lent = nullptr; // set by the sample's holder; read at its last Release
};

CPushFrameAllocator::CPushFrameAllocator(CPushImagePinVideo* p, HRESULT* phr)
    : CBaseAllocator(L"Push frame allocator", nullptr, phr), pin(p) {}

CPushFrameAllocator::~CPushFrameAllocator() {
    // No sample can be out: each holds a reference on the allocator.
    std::lock_guard guard(m_lock);
    // Called here because the base destructor can no longer reach this override.
    Free();
}

bool CPushFrameAllocator::Lend(IMediaSample* sample, BYTE* frame, LONG size) {
    // The cast yields null for a null sample or one of another class, so both are refused.
    auto* own = dynamic_cast<Sample*>(sample);
    if (!own || !frame || size < 0) return false;
    own->Lend(frame, size);
    return true;
}

void CPushFrameAllocator::Detach() {
    std::lock_guard guard(linkLock);
    pin = nullptr;
}

HRESULT STDMETHODCALLTYPE CPushFrameAllocator::ReleaseBuffer(IMediaSample* pBuffer) {
    auto* sample = dynamic_cast<Sample*>(pBuffer);
    if (!sample || sample->Allocator() != this) return E_INVALIDARG;
    // The frame is taken off before the base call puts the sample on the free list, where another
    // thread could pick it up still pointing at lent memory. After Detach the frame is taken off
    // but handed to nobody.
    if (BYTE* frame = sample->TakeLent()) {
        // This scope must end before the base call, which may destroy linkLock together with the
        // allocator.
        std::lock_guard guard(linkLock);
        if (pin) pin->GiveBack(frame);
    }
    return CBaseAllocator::ReleaseBuffer(pBuffer); // may delete this allocator
}

HRESULT CPushFrameAllocator::Alloc() {
    // Rounds size plus prefix up to the alignment, so each slot starts aligned: size 1000, prefix
    // 4 and alignment 16 give 1008.
    const size_t stride =
        (static_cast<size_t>(m_lSize) + m_lPrefix + m_lAlignment - 1) / m_lAlignment * m_lAlignment;
    const size_t alignment = static_cast<size_t>(m_lAlignment);
    std::unique_ptr<BYTE[]> memory(new (std::nothrow)
                                       BYTE[stride * static_cast<size_t>(m_lCount) + alignment]);
    if (!memory) return E_OUTOFMEMORY;
    auto at = reinterpret_cast<uintptr_t>(memory.get());
    // Skips to the first aligned address: with alignment 16, an address 8 past a boundary skips 8
    // and an aligned one skips 0. The extra alignment bytes allocated above cover the skip.
    BYTE* first = memory.get() + (alignment - at % alignment) % alignment;
    samples.clear();
    m_free.clear();
    for (LONG i = 0; i < m_lCount; ++i) {
        HRESULT hr = S_OK;
        samples.push_back(std::make_unique<Sample>(this, &hr, first + stride * i + m_lPrefix, m_lSize));
        // The free list holds plain pointers. They stay valid when the vector grows, since only
        // the owning pointers move.
        m_free.push_back(samples.back().get());
    }
    block = std::move(memory);
    m_lAllocated = m_lCount;
    return S_OK;
}

void CPushFrameAllocator::Free() {
    // Goes from user to owner: the list points at the samples, and the samples point into the
    // block.
    m_free.clear();
    samples.clear();
    block.reset();
    m_lAllocated = 0;
}
