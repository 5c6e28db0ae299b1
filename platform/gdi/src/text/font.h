// The logical font object behind an HFONT: its LOGFONT, mapped onto a face when text is drawn.
#pragma once

#include "font_engine.h"
#include "gdi/dc.h"
#include "gdi/text.h"

namespace zt::gdi {

class Font final : public FontObject {
public:
    explicit Font(const LOGFONTW& logical, bool stock = false) : logical_(logical), stock_(stock) {}
    int Describe(int size, void* out) const override;
    bool IsStock() const override { return stock_; }
    const LOGFONTW& Logical() const { return logical_; }
    // The face now; the mapping follows the process's private fonts as they come and go.
    std::shared_ptr<font::SizedFace> Face() const { return font::Resolve(logical_); }

private:
    const LOGFONTW logical_;
    const bool stock_;
};

// A stock font (SYSTEM_FONT, DEFAULT_GUI_FONT), made once by the stock object table.
std::shared_ptr<Font> MakeStockFont(int which);

} // namespace zt::gdi
