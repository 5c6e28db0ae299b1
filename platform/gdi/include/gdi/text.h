// Fonts and text: logical fonts mapped by fontconfig onto installed or process-private faces,
// glyphs rendered by FreeType (grey antialiasing) and blended into the DC's 32-bit target.
// Text is wide (wchar_t holds UTF-32 here). Thread-safe: any thread may create fonts and draw
// text, one thread at a time per DC.
#pragma once

#include "gdi/logfont.h"
#include "win/types.h"

#define SYSTEM_FONT 13

#define FR_PRIVATE 0x10u
#define FR_NOT_ENUM 0x20u

// ExtTextOut options.
#define ETO_OPAQUE 0x0002u
#define ETO_CLIPPED 0x0004u

// DrawText formats.
#define DT_TOP 0x0000u
#define DT_LEFT 0x0000u
#define DT_CENTER 0x0001u
#define DT_RIGHT 0x0002u
#define DT_VCENTER 0x0004u
#define DT_BOTTOM 0x0008u
#define DT_WORDBREAK 0x0010u
#define DT_SINGLELINE 0x0020u
#define DT_NOCLIP 0x0100u
#define DT_CALCRECT 0x0400u
#define DT_NOPREFIX 0x0800u
#define DT_END_ELLIPSIS 0x8000u

#define TMPF_FIXED_PITCH 0x01
#define TMPF_VECTOR 0x02
#define TMPF_TRUETYPE 0x04

struct TEXTMETRICW {
    LONG tmHeight; // ascent + descent: the cell height
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading; // cell height minus the character (em) height
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily; // TMPF_ flags (a set TMPF_FIXED_PITCH bit means variable pitch)
    BYTE tmCharSet;
};
using TEXTMETRIC = TEXTMETRICW;
using LPTEXTMETRICW = TEXTMETRICW*;

// A logical font; never fails for an unknown face: the face is mapped when text is drawn
// (the face named, else "Arial Unicode MS", else "Arial", else an installed sans-serif).
HFONT CreateFontIndirectW(const LOGFONTW* font);
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName);

// Makes the faces of a font file known to this process only. Answers the number of faces
// added, 0 when the file is missing or not a font. Each add needs its own remove.
int AddFontResourceExW(LPCWSTR path, DWORD flags, void* reserved);
BOOL RemoveFontResourceExW(LPCWSTR path, DWORD flags, void* reserved);

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
// rect (logical) is filled with the background colour (ETO_OPAQUE) and/or clips the text
// (ETO_CLIPPED); dx, when given, holds the advance of each character.
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                 const INT* dx);
// Answers the height of the text drawn (from rect's top to the text's bottom with DT_VCENTER or
// DT_BOTTOM), 0 on failure. count -1: text ends at its terminator.
int DrawTextW(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format);
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size);
BOOL GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics);

#define CreateFontIndirect CreateFontIndirectW
#define CreateFont CreateFontW
#define AddFontResourceEx AddFontResourceExW
#define RemoveFontResourceEx RemoveFontResourceExW
#define TextOut TextOutW
#define ExtTextOut ExtTextOutW
#define DrawText DrawTextW
#define GetTextExtentPoint32 GetTextExtentPoint32W
#define GetTextMetrics GetTextMetricsW
