// CMediaType (an AM_MEDIA_TYPE that owns its format block), CRefTime and the bitmap helpers.
// A CMediaType belongs to one thread at a time.
#pragma once

#include "dshow/types.h"

class CMediaType : public AM_MEDIA_TYPE {
public:
    // An empty type: no major type, fixed-size samples of 1 byte, no format.
    CMediaType();
    explicit CMediaType(const GUID* majortype);
    // Copies; on a failed copy *phr becomes E_OUTOFMEMORY and the type is left without a format.
    CMediaType(const AM_MEDIA_TYPE& rt, HRESULT* phr = nullptr);
    CMediaType(const CMediaType& rt, HRESULT* phr = nullptr);
    ~CMediaType();

    CMediaType& operator=(const AM_MEDIA_TYPE& rt);
    CMediaType& operator=(const CMediaType& rt);
    BOOL operator==(const CMediaType& rt) const;
    BOOL operator!=(const CMediaType& rt) const { return !(*this == rt); }

    HRESULT Set(const CMediaType& rt);
    HRESULT Set(const AM_MEDIA_TYPE& rt);
    BOOL IsValid() const { return majortype != GUID_NULL; }

    const GUID* Type() const { return &majortype; }
    void SetType(const GUID* ptype) { majortype = *ptype; }
    const GUID* Subtype() const { return &subtype; }
    void SetSubtype(const GUID* ptype) { subtype = *ptype; }
    const GUID* FormatType() const { return &formattype; }
    void SetFormatType(const GUID* pformattype) { formattype = *pformattype; }
    BOOL IsFixedSize() const { return bFixedSizeSamples; }
    BOOL IsTemporalCompressed() const { return bTemporalCompression; }
    ULONG GetSampleSize() const { return IsFixedSize() ? lSampleSize : 0; }
    void SetSampleSize(ULONG sz);
    void SetVariableSize() { bFixedSizeSamples = FALSE; }
    void SetTemporalCompression(BOOL bCompressed) { bTemporalCompression = bCompressed; }

    ULONG FormatLength() const { return cbFormat; }
    BYTE* Format() const { return pbFormat; }
    // Replaces the format block with a copy of cb bytes; FALSE when memory is short.
    BOOL SetFormat(BYTE* pFormat, ULONG length);
    // A format block of length bytes (the old one is dropped unless it has that size); its
    // contents are not cleared. Null when memory is short.
    BYTE* AllocFormatBuffer(ULONG length);
    // Resizes the block keeping its leading bytes; null when memory is short (the old block stays).
    BYTE* ReallocFormatBuffer(ULONG length);
    void ResetFormatBuffer();
    void InitMediaType();

    // A null GUID in this type matches anything in the other (major type, subtype, format type).
    BOOL MatchesPartial(const CMediaType* ppartial) const;
    BOOL IsPartiallySpecified() const;
};

// A REFERENCE_TIME with arithmetic and unit conversions.
#define MILLISECONDS (1000)
#define NANOSECONDS (1000000000)
#define UNITS (NANOSECONDS / 100)

class CRefTime {
public:
    REFERENCE_TIME m_time = 0;

    CRefTime() = default;
    CRefTime(LONG msecs) : m_time(static_cast<REFERENCE_TIME>(msecs) * (UNITS / MILLISECONDS)) {}
    CRefTime(REFERENCE_TIME rt) : m_time(rt) {}
    operator REFERENCE_TIME() const { return m_time; }
    CRefTime& operator=(const REFERENCE_TIME& rt) {
        m_time = rt;
        return *this;
    }
    CRefTime& operator+=(const CRefTime& rt) {
        m_time += rt.m_time;
        return *this;
    }
    CRefTime& operator-=(const CRefTime& rt) {
        m_time -= rt.m_time;
        return *this;
    }
    LONG Millisecs() const { return static_cast<LONG>(m_time / (UNITS / MILLISECONDS)); }
    REFERENCE_TIME GetUnits() const { return m_time; }
};

// The subtype for a bitmap header: RGB subtypes by depth (565 or 555 by the masks), else the
// subtype of its four-character compression code.
GUID WINAPI GetBitmapSubtype(const BITMAPINFOHEADER* pHeader);
// Bytes of the image: rows padded to 4 bytes times the absolute height for uncompressed bitmaps,
// else biSizeImage. 0 when the size does not fit a DWORD.
DWORD WINAPI GetBitmapSize(const BITMAPINFOHEADER* pHeader);
