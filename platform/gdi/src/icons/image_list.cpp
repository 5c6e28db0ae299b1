// Image lists: icons copied at one size, drawn by index.
#include "gdi/dc.h"
#include "gdi/icon.h"
#include "icon_picture.h"
#include "win/error.h"

#include <mutex>

using namespace zt::gdi;
using zt::gdi::icon::Picture;

namespace {

// Holds pictures by shared pointer to const, so a caller can go on drawing one after it has been
// replaced or the list emptied. The handle functions below reach it through Find, whose shared
// pointer likewise keeps the list alive for the length of a call.
class ImageList final : public GdiObject {
public:
    ImageList(int cx, int cy) : cx_(cx), cy_(cy) {}
    int Describe(int, void*) const override { return 0; }

    // Stores a picture at the list's size and returns its index. An index of -1 appends, so the
    // first icon of an empty list gets 0; any other index must already exist, or the result is -1
    // and the list is unchanged.
    int Replace(int index, const Picture& picture) {
        Picture sized =
            picture.width == cx_ && picture.height == cy_ ? picture : icon::Resample(picture, cx_, cy_);
        std::lock_guard hold(lock_);
        if (index == -1) {
            images_.push_back(std::make_shared<const Picture>(std::move(sized)));
            return int(images_.size()) - 1;
        }
        if (index < 0 || size_t(index) >= images_.size()) return -1;
        // The slot gets a new object and the old picture is not written to, since a drawing call
        // may still hold it.
        images_[size_t(index)] = std::make_shared<const Picture>(std::move(sized));
        return index;
    }
    // Returns a counted reference taken under the lock, or null for an index out of range, so the
    // pixels can be read after the lock is released.
    std::shared_ptr<const Picture> Image(int index) const {
        std::lock_guard hold(lock_);
        return index >= 0 && size_t(index) < images_.size() ? images_[size_t(index)] : nullptr;
    }
    int Count() const {
        std::lock_guard hold(lock_);
        return int(images_.size());
    }
    void Resize(int cx, int cy) {
        std::lock_guard hold(lock_);
        cx_ = cx;
        cy_ = cy;
        // The stored pictures have the old size, so they are dropped; callers have to add their
        // icons again.
        images_.clear();
    }
    // Both sides are read under one lock, so a concurrent Resize cannot yield the width of one
    // size and the height of another.
    void Size(int& cx, int& cy) const {
        std::lock_guard hold(lock_);
        cx = cx_;
        cy = cy_;
    }

private:
    mutable std::mutex lock_; // guards cx_, cy_ and images_; drawing works on a held image
    int cx_, cy_;
    std::vector<std::shared_ptr<const Picture>> images_;
};

// Positive sides matter to Resample, which divides by them; the upper limit is the same as for
// loaded icons.
bool SizeAllowed(int cx, int cy) {
    return cx > 0 && cy > 0 && cx <= icon::kMaxSide && cy <= icon::kMaxSide;
}

std::shared_ptr<ImageList> Find(HIMAGELIST list) {
    auto found = Objects().FindAs<ImageList>(list);
    if (!found) SetLastError(ERROR_INVALID_HANDLE);
    return found;
}

} // namespace

// Only the size is used: the flags and the two counts are ignored, and the list grows as icons are
// appended.
HIMAGELIST ImageList_Create(int cx, int cy, UINT, int, int) {
    if (!SizeAllowed(cx, cy)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return static_cast<HIMAGELIST>(Objects().Insert(std::make_shared<ImageList>(cx, cy)));
}

BOOL ImageList_Destroy(HIMAGELIST list) {
    if (!Find(list)) return FALSE;
    Objects().Remove(list);
    return TRUE;
}

int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON handle) {
    auto l = Find(list);
    auto found = Objects().FindAs<icon::Icon>(handle);
    if (!l || !found) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    // The list keeps its own copy of the pixels, so the icon may be destroyed as soon as this
    // returns.
    const int at = l->Replace(index, found->picture);
    if (at < 0) SetLastError(ERROR_INVALID_PARAMETER);
    return at;
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT) {
    auto l = Find(list);
    auto d = FindDC(dc);
    if (!l || !d) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto image = l->Image(index);
    if (!image) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Masked and alpha images show the target where they are transparent, in either style.
    const POINT a = d->ToSurface(x, y);
    // The rectangle below takes its size from the held image, not from the list, which may have
    // been given another size since the lookup. The picture is thus drawn one to one.
    Canvas canvas = d->MakeCanvas();
    icon::Draw(canvas, *image, RECT{a.x, a.y, a.x + image->width, a.y + image->height}, DI_NORMAL);
    return TRUE;
}

// A bad handle also gives 0; the last error set by Find tells it from an empty list.
int ImageList_GetImageCount(HIMAGELIST list) {
    auto l = Find(list);
    return l ? l->Count() : 0;
}

// Setting a size empties the list even when it equals the current one. A refused size leaves the
// images in place.
BOOL ImageList_SetIconSize(HIMAGELIST list, int cx, int cy) {
    auto l = Find(list);
    if (!l) return FALSE;
    if (!SizeAllowed(cx, cy)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    l->Resize(cx, cy);
    return TRUE;
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
    auto l = Find(list);
    // On failure neither output is written.
    if (!l || !cx || !cy) return FALSE;
    l->Size(*cx, *cy);
    return TRUE;
}
