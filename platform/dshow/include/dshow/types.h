// Media types, format blocks and the small records of the media runtime. The layouts are exact:
// format blocks travel between filters, into files and into the registry as bytes.
// Thread-safe: the functions keep no state.
#pragma once

#include "com/unknown.h"
#include "gdi/bitmap_types.h"
#include "win/types.h"

#include <cstddef>

// Times of the media runtime, in 100-ns units.
using REFERENCE_TIME = LONGLONG;
using LPREFERENCE_TIME = REFERENCE_TIME*;
constexpr REFERENCE_TIME MAX_TIME = 0x7FFFFFFFFFFFFFFFLL;
#ifndef MAXLONGLONG
#define MAXLONGLONG 0x7FFFFFFFFFFFFFFFLL
#endif

// Automation forms of a filter state and a window handle.
using OAFilterState = LONG;
using OAHWND = LONG_PTR;
using OAEVENT = LONG_PTR;
#ifndef OATRUE
#define OATRUE (-1)
#define OAFALSE (0)
#endif

struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk; // unused; released with the format block when set
    ULONG cbFormat;
    BYTE* pbFormat; // CoTaskMemAlloc'd, cbFormat bytes
};
using PAM_MEDIA_TYPE = AM_MEDIA_TYPE*;

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};

struct VIDEOINFOHEADER2 {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    DWORD dwInterlaceFlags;
    DWORD dwCopyProtectFlags;
    DWORD dwPictAspectRatioX;
    DWORD dwPictAspectRatioY;
    union {
        DWORD dwControlFlags;
        DWORD dwReserved1;
    };
    DWORD dwReserved2;
    BITMAPINFOHEADER bmiHeader;
};

struct TRUECOLORINFO {
    DWORD dwBitMasks[3];
    RGBQUAD bmiColors[256];
};

// A VIDEOINFOHEADER with room for a full palette or the bit-field masks.
struct VIDEOINFO {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
    union {
        RGBQUAD bmiColors[256];
        DWORD dwBitMasks[3];
        TRUECOLORINFO TrueColorInfo;
    };
};

struct MPEG1VIDEOINFO {
    VIDEOINFOHEADER hdr;
    DWORD dwStartTimeCode;
    DWORD cbSequenceHeader;
    BYTE bSequenceHeader[1];
};

struct MPEG2VIDEOINFO {
    VIDEOINFOHEADER2 hdr;
    DWORD dwStartTimeCode;
    DWORD cbSequenceHeader;
    DWORD dwProfile;
    DWORD dwLevel;
    DWORD dwFlags;
    DWORD dwSequenceHeader[1];
};

#ifndef ZT_WAVEFORMATEX_DEFINED
#define ZT_WAVEFORMATEX_DEFINED
#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize; // bytes of extra format data after the structure
};
#pragma pack(pop)
using PWAVEFORMATEX = WAVEFORMATEX*;
using LPWAVEFORMATEX = WAVEFORMATEX*;
#define WAVE_FORMAT_PCM 1
#endif

// Bytes of a VIDEOINFOHEADER before its bitmap header.
#define SIZE_PREHEADER (offsetof(VIDEOINFOHEADER, bmiHeader))
#define SIZE_VIDEOHEADER (sizeof(VIDEOINFOHEADER))
// The bitmap header of a VIDEOINFOHEADER or VIDEOINFO format block.
#define HEADER(pVideoInfo) (&((reinterpret_cast<VIDEOINFOHEADER*>(pVideoInfo))->bmiHeader))
// Bytes of a DIB row of `bits` bits, padded to 4 bytes.
#define WIDTHBYTES(bits) ((DWORD)(((bits) + 31) & (~31)) / 8)
#define DIBWIDTHBYTES(bi) (DWORD) WIDTHBYTES((DWORD)(bi).biWidth*(DWORD)(bi).biBitCount)
#define _DIBSIZE(bi) (DIBWIDTHBYTES(bi) * (DWORD)(bi).biHeight)
#define DIBSIZE(bi) ((bi).biHeight < 0 ? (-1) * (_DIBSIZE(bi)) : _DIBSIZE(bi))

static_assert(sizeof(AM_MEDIA_TYPE) == 88);
static_assert(sizeof(VIDEOINFOHEADER) == 88 && offsetof(VIDEOINFOHEADER, bmiHeader) == 48);
static_assert(sizeof(VIDEOINFOHEADER2) == 112 && offsetof(VIDEOINFOHEADER2, bmiHeader) == 72);
static_assert(sizeof(VIDEOINFO) == 1128);
static_assert(sizeof(WAVEFORMATEX) == 18);

struct ALLOCATOR_PROPERTIES {
    LONG cBuffers;
    LONG cbBuffer;
    LONG cbAlign;
    LONG cbPrefix;
};

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };
enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

constexpr int MAX_PIN_NAME = 128;
constexpr int MAX_FILTER_NAME = 128;

struct IBaseFilter;
struct IFilterGraph;

struct PIN_INFO {
    IBaseFilter* pFilter; // holds a reference the caller releases
    PIN_DIRECTION dir;
    WCHAR achName[MAX_PIN_NAME];
};

struct FILTER_INFO {
    WCHAR achName[MAX_FILTER_NAME];
    IFilterGraph* pGraph; // holds a reference the caller releases
};

enum QualityMessageType { Famine = 0, Flood = 1 };
struct Quality {
    QualityMessageType Type;
    LONG Proportion;
    REFERENCE_TIME Late;
    REFERENCE_TIME TimeStamp;
};

// Sample flags (AM_SAMPLE2_PROPERTIES::dwSampleFlags).
#define AM_SAMPLE_SPLICEPOINT 0x01u
#define AM_SAMPLE_PREROLL 0x02u
#define AM_SAMPLE_DATADISCONTINUITY 0x04u
#define AM_SAMPLE_TYPECHANGED 0x08u
#define AM_SAMPLE_TIMEVALID 0x10u
#define AM_SAMPLE_TIMEDISCONTINUITY 0x40u
#define AM_SAMPLE_FLUSH_ON_PAUSE 0x80u
#define AM_SAMPLE_STOPVALID 0x100u
#define AM_SAMPLE_ENDOFSTREAM 0x200u
#define AM_STREAM_MEDIA 0u

// The properties of a sample as an input pin reads them on Receive.
struct AM_SAMPLE2_PROPERTIES {
    DWORD cbData;
    DWORD dwTypeSpecificFlags;
    DWORD dwSampleFlags;
    LONG lActual;
    REFERENCE_TIME tStart;
    REFERENCE_TIME tStop;
    DWORD dwStreamId;
    AM_MEDIA_TYPE* pMediaType; // the sample's own when it carries a new type, else null
    BYTE* pbBuffer;
    LONG cbBuffer;
};

// IMemAllocator::GetBuffer flags.
#define AM_GBF_PREVFRAMESKIPPED 1u
#define AM_GBF_NOTASYNCPOINT 2u
#define AM_GBF_NOWAIT 4u

// Filter and push-source flags.
#define AM_FILTER_MISC_FLAGS_IS_RENDERER 0x1u
#define AM_FILTER_MISC_FLAGS_IS_SOURCE 0x2u
#define AM_PUSHSOURCECAPS_INTERNAL_RM 0x1u
#define AM_PUSHSOURCECAPS_NOT_LIVE 0x2u
#define AM_PUSHSOURCECAPS_PRIVATE_CLOCK 0x4u
#define AM_PUSHSOURCEREQS_USE_STREAM_CLOCK 0x10000u

// Filter merits.
#define MERIT_PREFERRED 0x800000u
#define MERIT_NORMAL 0x600000u
#define MERIT_UNLIKELY 0x400000u
#define MERIT_DO_NOT_USE 0x200000u
#define MERIT_SW_COMPRESSOR 0x100000u
#define MERIT_HW_COMPRESSOR 0x100050u

// Media type records handed between callers. Format blocks and the records themselves come from
// CoTaskMemAlloc, so any library of the process may free what another made.
//
// Frees the format block (and releases pUnk) and leaves the record with none.
void WINAPI FreeMediaType(AM_MEDIA_TYPE& mt);
// Frees the format block and the record; null is fine.
void WINAPI DeleteMediaType(AM_MEDIA_TYPE* pmt);
// A new record with a copy of the source and its format block; null when memory is short or the
// source is null.
AM_MEDIA_TYPE* WINAPI CreateMediaType(const AM_MEDIA_TYPE* pSrc);
// Copies the record and its format block into pmtTarget (whose old block the caller freed).
// E_OUTOFMEMORY leaves the target with no format block; E_POINTER for a null argument.
HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource);
