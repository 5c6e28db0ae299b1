/*
 * Creates logical fonts and registers private font files for the process. CreateFontW packs its
 * arguments into a LOGFONT and ends in CreateFontIndirectW, which puts a Font with its own copy
 * into the object table. No face is looked up at that point, so an unknown name still yields a
 * handle. The private-font calls convert the path to its native form and leave the counting to the
 * font engine.
 */
#include "font.h"

#include "win/error.h"
#include "win/path.h"

#include <cstring>

namespace zt::gdi {

int Font::Describe(int size, void* out) const {
    // A null out asks for the size needed; a buffer too short for the whole LOGFONTW gets nothing.
    if (!out) return sizeof(LOGFONTW);
    if (size < int(sizeof(LOGFONTW))) return 0;
    std::memcpy(out, &logical_, sizeof logical_);
    return sizeof(LOGFONTW);
}

std::shared_ptr<Font> MakeStockFont(int which) {
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    if (which == SYSTEM_FONT) {
        // The system font: a bold face with a 16-pixel cell, every new DC's font.
        lf.lfHeight = 16;
        lf.lfWeight = FW_BOLD;
        std::wcscpy(lf.lfFaceName, L"System");
    } else {
        // A negative height is the em size, here 11 pixels, whereas the positive 16 above is the
        // whole cell.
        lf.lfHeight = -11;
        lf.lfWeight = FW_NORMAL;
        std::wcscpy(lf.lfFaceName, L"MS Shell Dlg");
    }
    // The true marks the font as stock, which makes DeleteObject leave it in the table.
    return std::make_shared<Font>(lf, true);
}

} // namespace zt::gdi

using namespace zt::gdi;

HFONT CreateFontIndirectW(const LOGFONTW* font) {
    if (!font) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    LOGFONTW lf = *font;
    lf.lfFaceName[LF_FACESIZE - 1] = 0; // a name filling the whole field is cut, never overrun
    return static_cast<HFONT>(Objects().Insert(std::make_shared<Font>(lf)));
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = BYTE(italic);
    lf.lfUnderline = BYTE(underline);
    lf.lfStrikeOut = BYTE(strikeOut);
    lf.lfCharSet = BYTE(charSet);
    lf.lfOutPrecision = BYTE(outPrecision);
    lf.lfClipPrecision = BYTE(clipPrecision);
    lf.lfQuality = BYTE(quality);
    lf.lfPitchAndFamily = BYTE(pitchAndFamily);
    if (faceName) {
        size_t n = 0;
        // Stops after 31 characters; the zeroed lf supplies the terminator.
        while (n < LF_FACESIZE - 1 && faceName[n])
            ++n;
        std::wmemcpy(lf.lfFaceName, faceName, n);
    }
    return CreateFontIndirectW(&lf);
}

// Fonts added here are known to this process only, whatever the flags say: nothing of the
// process reaches the other processes' font tables.
int AddFontResourceExW(LPCWSTR path, DWORD, void* reserved) {
    if (!path || !*path || reserved) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The result is the number of faces in the file, more than one for many collections.
    const int faces = font::AddPrivateFile(zt::win::NativePath(path));
    if (!faces) SetLastError(ERROR_FILE_NOT_FOUND);
    return faces;
}

BOOL RemoveFontResourceExW(LPCWSTR path, DWORD, void* reserved) {
    if (!path || reserved) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Adds are counted per path: a file added twice has to be removed twice before its faces go.
    if (!font::RemovePrivateFile(zt::win::NativePath(path))) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}
