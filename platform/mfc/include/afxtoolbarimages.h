// CMFCToolBarImages: a toolbar's pictures, all of one size, kept as 32-bit pixels with alpha
// and drawn blended into any device context (normal, or faded grey for disabled buttons).
// Thread rule: one thread (the bar's).
#pragma once

#include "afxwin.h"

#include <cstdint>
#include <vector>

class CMFCToolBarImages : public CObject {
public:
    CMFCToolBarImages();
    ~CMFCToolBarImages() override;
    CMFCToolBarImages(const CMFCToolBarImages&) = delete;
    CMFCToolBarImages& operator=(const CMFCToolBarImages&) = delete;

    // A new size empties the list: its pictures were made for the old one.
    void SetImageSize(SIZE size, BOOL updateCount = FALSE);
    CSize GetImageSize() const { return size_; }
    int GetCount() const { return static_cast<int>(images_.size()); }
    BOOL IsValid() const { return !images_.empty(); }
    // Adds a copy of the icon at the list's size; the caller keeps its icon. Without alpha
    // blending an edge pixel is either shown or not. Returns the new index, -1 on failure.
    int AddIcon(HICON icon, BOOL alphaBlend = FALSE);
    void Clear();

    // Draws picture `index` with its top-left corner at (x, y). Disabled pictures are drawn
    // as light grey shapes.
    BOOL Draw(CDC* dc, int x, int y, int index, BOOL hilite = FALSE, BOOL disabled = FALSE);
    // The straight-alpha pixel 0xAARRGGBB of a picture, for checks; 0 outside.
    std::uint32_t GetPixel(int index, int x, int y) const;

private:
    CSize size_{16, 15};
    std::vector<std::vector<std::uint32_t>> images_; // top row first, 0xAARRGGBB
};
