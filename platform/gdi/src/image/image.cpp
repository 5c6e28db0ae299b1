/*
 * Keeps a picture as a DIB section together with its GDI handle, and moves it to and from encoded
 * streams and files. Loading gathers the encoded bytes, decodes them, enters the resulting section
 * in the object table and passes both to Adopt; saving picks a format, encodes the section and
 * writes the bytes out. Adopt alone sets the handle, the section and the geometry copied from it,
 * so these change together. Create, Attach and both loads destroy the old picture first, so a
 * failure leaves the image empty.
 */
#include "gdi/image.h"

#include "codec.h"
#include "gdi/dib_section.h"
#include "gdi/object_table.h"
#include "win/config_file.h"
#include "win/error.h"
#include "win/memory.h"
#include "win/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>

namespace {

using zt::gdi::DibSection;
using zt::gdi::codec::Format;

// Encoded pictures larger than this are refused before they are read into memory.
constexpr size_t kMaxEncodedBytes = size_t(1) << 30;
// Above this capacity, 32 MiB, the stream Save frees its thread's buffer on return instead of
// keeping it.
constexpr size_t kMaxKeptScratch = size_t(32) << 20;

// Closes on early exits, where the result of fclose is lost. The path Save closes the file itself
// on success, to see that result.
struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// The system writes paths with '\'; the file system here wants '/', in UTF-8.
std::filesystem::path NativePath(LPCTSTR path) {
    std::string p = zt::win::WideToUtf8(path);
    std::replace(p.begin(), p.end(), '\\', '/');
    return std::filesystem::path(p);
}

// Call this straight after the failing call, before anything else can change errno.
HRESULT FromErrno() {
    return HRESULT_FROM_WIN32(zt::win::ErrorFromErrno(errno));
}

// On false the format is left unset, so callers must not read it.
bool FormatOf(REFGUID guid, Format& format) {
    if (guid == Gdiplus::ImageFormatBMP)
        format = Format::Bmp;
    else if (guid == Gdiplus::ImageFormatJPEG)
        format = Format::Jpeg;
    else if (guid == Gdiplus::ImageFormatPNG)
        format = Format::Png;
    else if (guid == Gdiplus::ImageFormatGIF)
        format = Format::Gif;
    else
        return false;
    return true;
}

bool FormatOfExtension(const std::filesystem::path& path, Format& format) {
    std::string ext = path.extension().string();
    // Lower-casing lets ".JPG" match. The parameter is unsigned because tolower is undefined for
    // negative char values, which UTF-8 bytes can be.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".bmp" || ext == ".dib")
        format = Format::Bmp;
    else if (ext == ".jpg" || ext == ".jpeg" || ext == ".jpe" || ext == ".jfif")
        format = Format::Jpeg;
    else if (ext == ".png")
        format = Format::Png;
    else if (ext == ".gif")
        format = Format::Gif;
    else
        return false;
    return true;
}

} // namespace

namespace ATL {

CImage::~CImage() {
    Destroy();
}

BOOL CImage::Create(int width, int height, int bitsPerPixel, DWORD flags) {
    Destroy();
    auto dib = DibSection::Create(width, height, bitsPerPixel);
    if (!dib) return FALSE;
    HBITMAP handle = static_cast<HBITMAP>(zt::gdi::Objects().Insert(dib));
    // The alpha flag is kept only at 32 bits; at other depths createAlphaChannel is ignored.
    Adopt(handle, std::move(dib), bitsPerPixel == 32 && (flags & createAlphaChannel));
    return TRUE;
}

void CImage::Destroy() {
    FreeDC();
    if (bitmap_) DeleteObject(bitmap_);
    Adopt(nullptr, nullptr, false);
}

// Does not delete the handle held before: callers either destroy it first or, like Detach, pass it
// on.
void CImage::Adopt(HBITMAP bitmap, std::shared_ptr<DibSection> dib, bool alpha) {
    FreeDC(); // the DC must let go of the bitmap before it goes
    bitmap_ = bitmap;
    dib_ = std::move(dib);
    alpha_ = alpha;
    if (!dib_) {
        width_ = height_ = bpp_ = pitch_ = 0;
        bits_ = nullptr;
        return;
    }
    width_ = dib_->Width();
    height_ = dib_->Height();
    bpp_ = dib_->Bpp();
    // Negative for a bottom-up section, so that bits_ + y * pitch_ reaches row y counted from the
    // top in either orientation. A bottom-up picture 10 pixels wide at 24 bits has a stride of 32
    // and a pitch of -32.
    pitch_ = dib_->TopDown() ? dib_->Stride() : -dib_->Stride();
    bits_ = dib_->Row(0);
}

void CImage::SetColorTable(UINT first, UINT count, const RGBQUAD* colors) {
    if (!dib_ || !colors) return;
    auto table = dib_->Colors();
    // The range is cut at the table's end without an error: 10 colours from entry 250 of a
    // 256-entry table set only 6.
    for (UINT i = 0; i < count && first + i < table.size(); ++i)
        table[first + i] = colors[i];
}

void CImage::GetColorTable(UINT first, UINT count, RGBQUAD* colors) const {
    if (!dib_ || !colors) return;
    auto table = dib_->Colors();
    // Entries past the table's end leave the caller's array untouched.
    for (UINT i = 0; i < count && first + i < table.size(); ++i)
        colors[i] = table[first + i];
}

// Decodes from the stream's current position to its end, not from its start.
HRESULT CImage::Load(IStream* stream) {
    Destroy();
    if (!stream) return E_POINTER;
    STATSTG stat{};
    ULARGE_INTEGER pos{};
    const bool sized = SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) &&
                       SUCCEEDED(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &pos));
    zt::gdi::codec::Picture picture;
    HGLOBAL block = nullptr;
    // Succeeds only for streams built over a global memory block. The block still belongs to the
    // stream, so it is unlocked afterwards but not freed.
    if (sized && SUCCEEDED(GetHGlobalFromStream(stream, &block))) {
        // A stream over memory is decoded where it lies, without a copy.
        const ULONGLONG left = stat.cbSize.QuadPart > pos.QuadPart ? stat.cbSize.QuadPart - pos.QuadPart : 0;
        const auto* base = static_cast<const BYTE*>(GlobalLock(block));
        if (!base) return E_FAIL;
        // With 1000 bytes in the stream and the position at 200, the 800 bytes from offset 200 are
        // decoded. With nothing left, the picture stays empty and the load fails below.
        if (left) picture = zt::gdi::codec::Decode(std::span<const BYTE>(base + pos.QuadPart, size_t(left)));
        GlobalUnlock(block);
        // Decoding in place does not move the stream, so it is put at its end, where the reading
        // loop would have left it.
        LARGE_INTEGER end{};
        stream->Seek(end, STREAM_SEEK_END, nullptr);
    } else {
        std::vector<BYTE> bytes;
        // The stated size only saves reallocations, and is capped; the loop below enforces the
        // limit on what really arrives.
        if (sized && stat.cbSize.QuadPart > pos.QuadPart)
            bytes.reserve(std::min<ULONGLONG>(stat.cbSize.QuadPart - pos.QuadPart, kMaxEncodedBytes));
        BYTE chunk[65536];
        for (;;) {
            ULONG read = 0;
            if (FAILED(stream->Read(chunk, sizeof chunk, &read))) return E_FAIL;
            if (read == 0) break;
            if (bytes.size() + read > kMaxEncodedBytes) return E_FAIL;
            bytes.insert(bytes.end(), chunk, chunk + read);
        }
        picture = zt::gdi::codec::Decode(bytes);
    }
    if (!picture.dib) return E_FAIL;
    // The table gets its reference before the pointer is moved into the image on the next line.
    HBITMAP handle = static_cast<HBITMAP>(zt::gdi::Objects().Insert(picture.dib));
    Adopt(handle, std::move(picture.dib), picture.alpha);
    return S_OK;
}

HRESULT CImage::Load(LPCTSTR path) {
    Destroy();
    if (!path) return E_POINTER;
    // Only a regular file is read, never a FIFO or a device, which would hold the caller.
    std::string bytes;
    std::wstring reason;
    switch (zt::win::ReadConfigFile(path, bytes, reason, kMaxEncodedBytes)) {
    case zt::win::ConfigRead::Ok:
        break;
    case zt::win::ConfigRead::Missing:
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    case zt::win::ConfigRead::NotRegular:
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    case zt::win::ConfigRead::TooLarge:
    case zt::win::ConfigRead::Unreadable:
        return E_FAIL;
    }
    auto picture = zt::gdi::codec::Decode(
        std::span<const BYTE>(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size()));
    if (!picture.dib) return E_FAIL;
    HBITMAP handle = static_cast<HBITMAP>(zt::gdi::Objects().Insert(picture.dib));
    Adopt(handle, std::move(picture.dib), picture.alpha);
    return S_OK;
}

HRESULT CImage::Save(IStream* stream, REFGUID guid) const {
    if (!dib_) return E_FAIL;
    if (!stream) return E_POINTER;
    Format format;
    if (!FormatOf(guid, format)) return E_INVALIDARG;
    // Each thread keeps its encoding buffer, so that a stream of frames does not take fresh
    // memory for every one; an unusually large buffer is given back.
    thread_local std::vector<BYTE> bytes;
    // Runs on each return below, including failed writes. Swapping with an empty vector releases
    // the memory, which clear would keep.
    struct Trim {
        ~Trim() {
            if (bytes.capacity() > kMaxKeptScratch) std::vector<BYTE>().swap(bytes);
        }
    } trim;
    if (!zt::gdi::codec::Encode(*dib_, alpha_, format, bytes)) return E_FAIL;
    for (size_t done = 0; done < bytes.size();) {
        // Write takes a 32-bit count, so larger data goes in parts of at most 1 GiB.
        const ULONG part = ULONG(std::min<size_t>(bytes.size() - done, 0x40000000));
        ULONG written = 0;
        if (HRESULT hr = stream->Write(bytes.data() + done, part, &written); FAILED(hr)) return hr;
        // A stream may report success and still write less than asked.
        if (written != part) return STG_E_MEDIUMFULL;
        done += part;
    }
    return S_OK;
}

HRESULT CImage::Save(LPCTSTR path, REFGUID guid) const {
    if (!dib_) return E_FAIL;
    if (!path) return E_POINTER;
    const auto native = NativePath(path);
    Format format;
    // A null GUID means the file's extension chooses the format; otherwise the GUID decides and
    // the extension is ignored.
    if (guid == GUID_NULL ? !FormatOfExtension(native, format) : !FormatOf(guid, format)) return E_INVALIDARG;
    std::vector<BYTE> bytes;
    // Encoding comes before opening, because "wb" empties an existing file: a picture that cannot
    // be encoded leaves that file intact.
    if (!zt::gdi::codec::Encode(*dib_, alpha_, format, bytes)) return E_FAIL;
    File f(std::fopen(native.c_str(), "wb"));
    if (!f) return FromErrno();
    if (std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) return FromErrno();
    // Buffered data may reach the disk only at this point, so a full disk can first show here. The
    // release keeps the deleter from closing the file twice.
    if (std::fclose(f.release()) != 0) return FromErrno();
    return S_OK;
}

// On success the image owns the handle, and Destroy will delete it. A handle that is not a DIB
// section is not taken, and the image stays empty.
void CImage::Attach(HBITMAP bitmap, DIBOrientation) {
    Destroy();
    // A DIB section knows its own orientation; other bitmaps have no pixels to reach here.
    auto dib = zt::gdi::Objects().FindAs<DibSection>(bitmap);
    if (!dib) return;
    Adopt(bitmap, std::move(dib), false);
}

// Gives the handle to the caller, who must delete it. Adopt is used rather than Destroy because it
// clears the image without deleting the bitmap.
HBITMAP CImage::Detach() {
    HBITMAP bitmap = bitmap_;
    Adopt(nullptr, nullptr, false);
    return bitmap;
}

} // namespace ATL
