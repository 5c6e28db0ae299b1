// The audio compression manager as the system uses it: the largest format size and the format
// chooser. The chooser lists PCM formats (8 to 48 kHz, 8 or 16 bits, mono or stereo) and asks
// the responder (kind "AudioFormat"): each format is a choice (ids from
// ACMFORMATCHOOSE_FIRST_CHOICE, in list order, the starting format checked), then IDCANCEL.
// A real run answers with the starting format (INITTOWFXSTRUCT) or else the first.
// Thread rule: call on a thread that may run a modal loop.
#pragma once

#include "dshow/types.h"

using MMRESULT = UINT;
using HACMOBJ = void*;

#define MMSYSERR_NOERROR 0u
#define MMSYSERR_ERROR 1u
#define MMSYSERR_INVALHANDLE 5u
#define MMSYSERR_NOTSUPPORTED 8u
#define MMSYSERR_INVALFLAG 10u
#define MMSYSERR_INVALPARAM 11u
#define ACMERR_NOTPOSSIBLE 512u
#define ACMERR_CANCELED 515u

#define ACM_METRIC_MAX_SIZE_FORMAT 50u

#define ACMFORMATCHOOSE_STYLEF_SHOWHELP 0x00000004u
#define ACMFORMATCHOOSE_STYLEF_ENABLEHOOK 0x00000008u
#define ACMFORMATCHOOSE_STYLEF_ENABLETEMPLATE 0x00000010u
#define ACMFORMATCHOOSE_STYLEF_ENABLETEMPLATEHANDLE 0x00000020u
#define ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT 0x00000040u
#define ACMFORMATCHOOSE_STYLEF_CONTEXTHELP 0x00000080u

#define ACM_FORMATENUMF_HARDWARE 0x00400000u
#define ACM_FORMATENUMF_INPUT 0x00800000u
#define ACM_FORMATENUMF_OUTPUT 0x01000000u

#define ACMFORMATTAGDETAILS_FORMATTAG_CHARS 48
#define ACMFORMATDETAILS_FORMAT_CHARS 128

// The first choice id of the chooser's question.
constexpr int ACMFORMATCHOOSE_FIRST_CHOICE = 100;

using ACMFORMATCHOOSEHOOKPROCW = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

// Packed as designed (444 bytes on 64 bits). The two name arrays hold UTF-16, as the designed
// structure does; the chooser writes "PCM" and the chosen format's description there.
#pragma pack(push, 1)
struct ACMFORMATCHOOSEW {
    DWORD cbStruct;
    DWORD fdwStyle;
    HWND hwndOwner;
    LPWAVEFORMATEX pwfx;
    DWORD cbwfx;
    LPCWSTR pszTitle;
    char16_t szFormatTag[ACMFORMATTAGDETAILS_FORMATTAG_CHARS];
    char16_t szFormat[ACMFORMATDETAILS_FORMAT_CHARS];
    LPWSTR pszName;
    DWORD cchName;
    DWORD fdwEnum;
    LPWAVEFORMATEX pwfxEnum;
    HINSTANCE hInstance;
    LPCWSTR pszTemplateName;
    LPARAM lCustData;
    ACMFORMATCHOOSEHOOKPROCW pfnHook;
};
#pragma pack(pop)
using PACMFORMATCHOOSEW = ACMFORMATCHOOSEW*;
using LPACMFORMATCHOOSEW = ACMFORMATCHOOSEW*;
static_assert(sizeof(ACMFORMATCHOOSEW) == 444);

// ACM_METRIC_MAX_SIZE_FORMAT (object NULL) into a DWORD: the largest format structure offered.
MMRESULT acmMetrics(HACMOBJ object, UINT metric, LPVOID value);
// MMSYSERR_NOERROR with the chosen format in pwfx (18 bytes, or 16 when cbwfx is 16),
// ACMERR_CANCELED, or an error for a bad structure (MMSYSERR_INVALPARAM), unknown flags
// (MMSYSERR_INVALFLAG) or hooks and templates (MMSYSERR_NOTSUPPORTED).
MMRESULT acmFormatChooseW(LPACMFORMATCHOOSEW choose);
#define acmFormatChoose acmFormatChooseW
