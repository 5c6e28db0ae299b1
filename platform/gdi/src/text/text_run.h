// A line of text laid out in the DC's font, and its drawing: shared by TextOut, ExtTextOut and
// DrawText.
#pragma once

#include "font.h"

#include <memory>
#include <string_view>
#include <vector>

namespace zt::gdi::text {

struct Run {
    std::shared_ptr<font::SizedFace> face;
    bool underline = false;
    bool strikeout = false;
    std::vector<const font::Glyph*> glyphs;
    std::vector<int> advances; // per character, the glyph's own or the caller's
    int width = 0;
};

// The face of the DC's font, or null (with the last error set) when none can be mapped.
std::shared_ptr<font::SizedFace> CurrentFace(const DeviceContext& dc, bool* underline = nullptr,
                                             bool* strikeout = nullptr);
// Lays out text; false when the DC's font maps onto no face.
bool Layout(const DeviceContext& dc, std::wstring_view text, const INT* dx, Run& out);
// Draws the run with its cell's top-left corner at surface pixel (left, top), in the DC's text
// colour, over a cell filled with the background colour when `opaque`. `marked` underlines
// single characters (DrawText's prefixes).
void Draw(const DeviceContext& dc, Canvas& canvas, int left, int top, const Run& run, bool opaque,
          const std::vector<bool>* marked = nullptr);

} // namespace zt::gdi::text
