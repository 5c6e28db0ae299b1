// AM_MEDIA_TYPE records, CMediaType and the bitmap helpers.
#include "com/task_memory.h"
#include "dshow/kit/media_type.h"
#include "dshow/uuids.h"

#include <cstdlib>
#include <cstring>

// Frees what the record points to, not the record itself. Clearing the fields makes a second call
// harmless, and the GUIDs and sample fields keep their values.
void WINAPI FreeMediaType(AM_MEDIA_TYPE& mt) {
    if (mt.cbFormat != 0 || mt.pbFormat) CoTaskMemFree(mt.pbFormat);
    mt.cbFormat = 0;
    mt.pbFormat = nullptr;
    if (mt.pUnk) {
        mt.pUnk->Release();
        mt.pUnk = nullptr;
    }
}

// Only for records that were themselves allocated with CoTaskMemAlloc, such as those from
// CreateMediaType. A record on the stack or inside another object needs FreeMediaType instead.
void WINAPI DeleteMediaType(AM_MEDIA_TYPE* pmt) {
    if (!pmt) return;
    FreeMediaType(*pmt);
    CoTaskMemFree(pmt);
}

// Makes a deep copy of the format block and shares pUnk with an added reference. The target's old
// contents are overwritten without being freed, so it must own nothing beforehand; this is what
// lets CreateMediaType pass raw memory.
HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource) {
    if (!pmtTarget || !pmtSource) return E_POINTER;
    if (pmtTarget == pmtSource) return S_OK;
    *pmtTarget = *pmtSource;
    if (pmtSource->cbFormat != 0 && pmtSource->pbFormat) {
        pmtTarget->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(pmtSource->cbFormat));
        if (!pmtTarget->pbFormat) {
            // The struct copy also brought over pUnk, for which no reference has been taken yet.
            // Clearing it keeps a later FreeMediaType from releasing the source's reference.
            pmtTarget->cbFormat = 0;
            pmtTarget->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(pmtTarget->pbFormat, pmtSource->pbFormat, pmtSource->cbFormat);
    } else {
        // A length without a block, or a block without a length, becomes an empty format, so the
        // copy's two fields agree.
        pmtTarget->cbFormat = 0;
        pmtTarget->pbFormat = nullptr;
    }
    if (pmtTarget->pUnk) pmtTarget->pUnk->AddRef();
    return S_OK;
}

// The caller owns the result and frees it with DeleteMediaType. Null means either a null source or
// a lack of memory.
AM_MEDIA_TYPE* WINAPI CreateMediaType(const AM_MEDIA_TYPE* pSrc) {
    if (!pSrc) return nullptr;
    auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!pmt) return nullptr;
    if (FAILED(CopyMediaType(pmt, pSrc))) {
        // Freeing the record alone is enough, since a failed copy leaves no format block or pUnk
        // in it.
        CoTaskMemFree(pmt);
        return nullptr;
    }
    return pmt;
}

// The fields must be zeroed first because InitMediaType frees whatever they point to.
CMediaType::CMediaType() : AM_MEDIA_TYPE{} {
    InitMediaType();
}

CMediaType::CMediaType(const GUID* type) : CMediaType() {
    if (type) majortype = *type;
}

// *phr is written only on failure, so the caller must set it to a success value beforehand.
CMediaType::CMediaType(const AM_MEDIA_TYPE& rt, HRESULT* phr) : AM_MEDIA_TYPE{} {
    const HRESULT hr = CopyMediaType(this, &rt);
    if (FAILED(hr) && phr) *phr = hr;
}

CMediaType::CMediaType(const CMediaType& rt, HRESULT* phr)
    : CMediaType(static_cast<const AM_MEDIA_TYPE&>(rt), phr) {}

CMediaType::~CMediaType() {
    FreeMediaType(*this);
}

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& rt) {
    // Without this test, setting a type to itself would free its format before it could be copied.
    if (&rt == this) return S_OK;
    FreeMediaType(*this);
    const HRESULT hr = CopyMediaType(this, &rt);
    return FAILED(hr) ? E_OUTOFMEMORY : S_OK;
}

HRESULT CMediaType::Set(const CMediaType& rt) {
    return Set(static_cast<const AM_MEDIA_TYPE&>(rt));
}

// Set's result is not passed on here; a caller that must know whether the format was copied calls
// Set.
CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& rt) {
    Set(rt);
    return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& rt) {
    Set(rt);
    return *this;
}

// The lengths are compared before the bytes, so memcmp runs only over blocks of equal length.
BOOL CMediaType::operator==(const CMediaType& rt) const {
    // Sample size and flags are not part of what makes two types the same.
    return majortype == rt.majortype && subtype == rt.subtype && formattype == rt.formattype &&
           cbFormat == rt.cbFormat && (cbFormat == 0 || std::memcmp(pbFormat, rt.pbFormat, cbFormat) == 0);
}

void CMediaType::SetSampleSize(ULONG sz) {
    if (sz == 0) {
        SetVariableSize();
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = sz;
    }
}

// Copies the caller's bytes; the caller keeps its block. If memory runs out, the present format
// stays as it was.
BOOL CMediaType::SetFormat(BYTE* pformat, ULONG cb) {
    if (cb == 0) {
        ResetFormatBuffer();
        return TRUE;
    }
    // A new block first: pformat may be the current one.
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(cb));
    if (!block) return FALSE;
    std::memcpy(block, pformat, cb);
    CoTaskMemFree(pbFormat);
    pbFormat = block;
    cbFormat = cb;
    return TRUE;
}

// A block of the right length is reused with its old bytes, while a new one is uninitialised. A
// length of 0 returns null and leaves the present format alone.
BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
    if (length == 0) return nullptr;
    if (cbFormat == length && pbFormat) return pbFormat;
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!block) return nullptr;
    CoTaskMemFree(pbFormat);
    pbFormat = block;
    cbFormat = length;
    return block;
}

BYTE* CMediaType::ReallocFormatBuffer(ULONG length) {
    if (length == 0) return nullptr;
    if (cbFormat == length && pbFormat) return pbFormat;
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!block) return nullptr;
    // Copies the shorter of the two lengths: growing from 40 to 88 bytes keeps 40 and leaves 48
    // uninitialised, and shrinking from 88 to 40 keeps the first 40.
    if (pbFormat) std::memcpy(block, pbFormat, cbFormat < length ? cbFormat : length);
    CoTaskMemFree(pbFormat);
    pbFormat = block;
    cbFormat = length;
    return block;
}

void CMediaType::ResetFormatBuffer() {
    CoTaskMemFree(pbFormat);
    pbFormat = nullptr;
    cbFormat = 0;
}

void CMediaType::InitMediaType() {
    FreeMediaType(*this);
    majortype = subtype = formattype = GUID_NULL;
    bFixedSizeSamples = TRUE;
    bTemporalCompression = FALSE;
    lSampleSize = 1;
}

// GUID_NULL in the partial type matches anything. The format block counts only when the partial
// type names a format type, so one with just a major type set accepts every subtype and format.
BOOL CMediaType::MatchesPartial(const CMediaType* ppartial) const {
    if (ppartial->majortype != GUID_NULL && majortype != ppartial->majortype) return FALSE;
    if (ppartial->subtype != GUID_NULL && subtype != ppartial->subtype) return FALSE;
    if (ppartial->formattype != GUID_NULL) {
        if (formattype != ppartial->formattype) return FALSE;
        if (cbFormat != ppartial->cbFormat) return FALSE;
        if (cbFormat != 0 && std::memcmp(pbFormat, ppartial->pbFormat, cbFormat) != 0) return FALSE;
    }
    return TRUE;
}

// A missing subtype alone does not make the type partial.
BOOL CMediaType::IsPartiallySpecified() const {
    return majortype == GUID_NULL || formattype == GUID_NULL;
}

GUID WINAPI GetBitmapSubtype(const BITMAPINFOHEADER* pHeader) {
    if (!pHeader) return GUID_NULL;
    const DWORD compression = pHeader->biCompression;
    if (compression == BI_RGB || compression == BI_BITFIELDS) {
        switch (pHeader->biBitCount) {
        case 1:
            return MEDIASUBTYPE_RGB1;
        case 4:
            return MEDIASUBTYPE_RGB4;
        case 8:
            return MEDIASUBTYPE_RGB8;
        case 16:
            // Plain 16-bit is 5-5-5; with bit fields it is 5-6-5 (the masks, which follow the
            // header, are not read: the caller's block may not hold them).
            return compression == BI_BITFIELDS ? MEDIASUBTYPE_RGB565 : MEDIASUBTYPE_RGB555;
        case 24:
            return MEDIASUBTYPE_RGB24;
        case 32:
            return MEDIASUBTYPE_RGB32;
        default:
            return GUID_NULL;
        }
    }
    // Any other compression is a four-character code.
    GUID fourcc = MEDIASUBTYPE_PCM;
    // The PCM subtype supplies the tail that all such GUIDs share. YUY2, 0x32595559 as a number,
    // gives {32595559-0000-0010-8000-00AA00389B71}.
    fourcc.Data1 = compression;
    return fourcc;
}

DWORD WINAPI GetBitmapSize(const BITMAPINFOHEADER* pHeader) {
    if (!pHeader) return 0;
    if (pHeader->biCompression != BI_RGB && pHeader->biCompression != BI_BITFIELDS)
        return pHeader->biSizeImage;
    const std::uint64_t bits =
        static_cast<std::uint64_t>(pHeader->biWidth < 0 ? 0 : pHeader->biWidth) * pHeader->biBitCount;
    // Rows are padded to whole 32-bit words. A 24-bit image 5 pixels wide has 120 bits a row,
    // rounded up to 128, so 16 bytes; with a height of -3, which means top-down, the size is 48.
    const std::uint64_t stride = ((bits + 31) & ~std::uint64_t{31}) / 8;
    const std::uint64_t rows =
        static_cast<std::uint64_t>(std::llabs(static_cast<long long>(pHeader->biHeight)));
    const std::uint64_t size = stride * rows;
    return size > 0xFFFFFFFFu ? 0 : static_cast<DWORD>(size);
}
