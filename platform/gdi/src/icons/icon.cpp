/*
 * Loads icons from .ico files, draws them on a device context and destroys them, with handles kept
 * in the shared object table. Loading reads the whole file, picks a directory entry, decodes it
 * and resamples it if the size differs; only then does Insert make a handle. Drawing and
 * destroying start from that handle, and one that yields no Icon ends in ERROR_INVALID_HANDLE.
 */
#include "gdi/icon.h"

#include "gdi/dc.h"
#include "icon_picture.h"
#include "win/config_file.h"
#include "win/error.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace zt::gdi;
using zt::gdi::icon::Icon;
using zt::gdi::icon::Picture;

namespace {

// .ico files are small; a bigger one is refused before it is read.
constexpr std::uint64_t kMaxFileBytes = 16u << 20;

// Only a regular file is read, never a FIFO or a device, which would hold the caller.
bool ReadFile(LPCWSTR path, std::vector<BYTE>& out) {
    std::string bytes;
    std::wstring reason;
    // The reason text is dropped: any result other than Ok becomes a plain false, which LoadImageW
    // reports as ERROR_FILE_NOT_FOUND.
    if (zt::win::ReadConfigFile(path, bytes, reason, kMaxFileBytes) != zt::win::ConfigRead::Ok) return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

} // namespace

HANDLE LoadImageW(HINSTANCE, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
    if (!name || type != IMAGE_ICON || cx < 0 || cy < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!(flags & LR_LOADFROMFILE)) {
        SetLastError(ERROR_NOT_SUPPORTED); // resources are not icons of this family
        return nullptr;
    }
    std::vector<BYTE> file;
    if (!ReadFile(name, file)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    std::vector<icon::Entry> entries;
    if (!icon::ReadDirectory(file, entries)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    if (flags & LR_DEFAULTSIZE) {
        if (!cx) cx = icon::kStandardSize;
        if (!cy) cy = icon::kStandardSize;
    }
    // Without a size the first entry is taken as it is; with one size, that size on both sides.
    const size_t chosen = cx || cy ? icon::BestFit(entries, cx ? cx : cy, cy ? cy : cx) : 0;
    Picture picture;
    // Index 0 exists even when no size was asked for, because ReadDirectory refuses a directory
    // without entries.
    if (!icon::DecodeEntry(file, entries[chosen], picture)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    const int w = cx ? cx : picture.width, h = cy ? cy : picture.height;
    // Checked before Resample, which allocates width times height pixels for whatever it is given.
    if (w > icon::kMaxSide || h > icon::kMaxSide) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Resample turns a masked picture into an alpha one, so a picture that already fits is left
    // alone and keeps its XOR drawing.
    if (w != picture.width || h != picture.height) picture = icon::Resample(picture, w, h);
    return Objects().Insert(std::make_shared<Icon>(std::move(picture)));
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON handle, int cx, int cy, UINT, HBRUSH flickerFree, UINT flags) {
    auto d = FindDC(dc);
    auto found = Objects().FindAs<Icon>(handle);
    if (!d || !found) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The reference stays valid through the drawing because found shares ownership of the icon.
    const Picture& p = found->picture;
    if (!cx) cx = (flags & DI_DEFAULTSIZE) ? icon::kStandardSize : p.width;
    if (!cy) cy = (flags & DI_DEFAULTSIZE) ? icon::kStandardSize : p.height;
    if (cx < 0 || cy < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The background is filled first, in the caller's coordinates; the icon is then blended over
    // it in surface coordinates.
    if (flickerFree) {
        const RECT r{x, y, x + cx, y + cy};
        FillRect(dc, &r, flickerFree);
    }
    const POINT a = d->ToSurface(x, y);
    Canvas canvas = d->MakeCanvas();
    icon::Draw(canvas, p, RECT{a.x, a.y, a.x + cx, a.y + cy}, flags);
    return TRUE;
}

BOOL DestroyIcon(HICON handle) {
    // The typed lookup guards Remove, which is given only the handle and could not tell an icon
    // from another object.
    if (!Objects().FindAs<Icon>(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Objects().Remove(handle);
    return TRUE;
}
