/*
 * Lays out and paints single lines of text for the GDI text calls, and reports their size and the
 * font's metrics. Layout turns a string into a run of glyphs, advances and total width;
 * ExtTextOutW aligns that run and hands it to Draw, while GetTextExtentPoint32W only measures it.
 * Layout must have succeeded before Draw, which reads the run's face and glyphs unchecked.
 * Alignment is worked out in the DC's coordinates and turned into surface pixels just before
 * drawing.
 */
#include "text_run.h"

#include "win/error.h"

namespace zt::gdi::text {

// When the DC's selected object is not a Font, the stock system font takes its place. The two
// flags are written even when no face is found.
std::shared_ptr<font::SizedFace> CurrentFace(const DeviceContext& dc, bool* underline, bool* strikeout) {
    auto font = std::dynamic_pointer_cast<Font>(dc.State().font);
    if (!font) font = MakeStockFont(SYSTEM_FONT);
    if (underline) *underline = font->Logical().lfUnderline != 0;
    if (strikeout) *strikeout = font->Logical().lfStrikeOut != 0;
    auto face = font->Face();
    if (!face) SetLastError(ERROR_NOT_FOUND);
    return face;
}

// A given dx replaces every glyph's own advance, so it must hold text.size() entries: 7, 7 and 9
// give a width of 23. Empty text succeeds with width 0 and the face set, so callers can still read
// its height.
bool Layout(const DeviceContext& dc, std::wstring_view text, const INT* dx, Run& out) {
    out.face = CurrentFace(dc, &out.underline, &out.strikeout);
    if (!out.face) return false;
    out.glyphs = out.face->Glyphs(text);
    out.advances.resize(text.size());
    out.width = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        out.advances[i] = dx ? dx[i] : out.glyphs[i]->advance;
        out.width += out.advances[i];
    }
    return true;
}

void Draw(const DeviceContext& dc, Canvas& canvas, int left, int top, const Run& run, bool opaque,
          const std::vector<bool>* marked) {
    const font::Metrics& m = run.face->metrics();
    const DcState& s = dc.State();
    // The background goes down before any ink, because glyph coverage is blended over what the
    // surface already holds.
    if (opaque) {
        const DWORD bk = PixelFromColor(s.bkColor);
        for (int y = top; y < top + m.height; ++y)
            canvas.FillSpan(y, left, left + run.width, bk);
    }
    const DWORD ink = PixelFromColor(s.textColor);
    const RECT clip = canvas.Clip();
    // Glyph tops and line offsets count from the baseline: with top 10, ascent 12 and a glyph top
    // of 9, the baseline is row 22 and the glyph starts at row 13.
    const int baseline = top + m.ascent;
    int pen = left;
    auto line = [&](int y0, int thickness, int x0, int x1) {
        for (int y = y0; y < y0 + thickness; ++y)
            canvas.FillSpan(y, x0, x1, ink);
    };
    for (size_t i = 0; i < run.glyphs.size(); ++i) {
        const font::Glyph& g = *run.glyphs[i];
        const int gx = pen + g.left, gy = baseline - g.top;
        // Only the rows and columns of the glyph inside the clip.
        const int r0 = std::max(0, int(clip.top) - gy), r1 = std::min(g.rows, int(clip.bottom) - gy);
        // With a clip from 10 to 100 and a 5-wide glyph at 8, columns 2 to 4 are drawn. A glyph
        // wholly outside gets an end at or below its start, so the loops do not run.
        const int c0 = std::max(0, int(clip.left) - gx), c1 = std::min(g.width, int(clip.right) - gx);
        for (int r = r0; r < r1; ++r) {
            const BYTE* cov = g.coverage.data() + size_t(r) * size_t(g.width);
            for (int c = c0; c < c1; ++c)
                if (cov[c]) canvas.Blend(gx + c, gy + r, ink, cov[c]);
        }
        const int next = pen + run.advances[i];
        if (marked && i < marked->size() && (*marked)[i])
            line(baseline + m.underlinePos, m.underlineThickness, pen, next);
        pen = next;
    }
    // The pen has passed the last advance by now, so both lines span the whole run, gaps between
    // glyphs included.
    if (run.underline) line(baseline + m.underlinePos, m.underlineThickness, left, pen);
    if (run.strikeout) line(baseline - m.strikeoutPos, m.strikeoutThickness, left, pen);
}

} // namespace zt::gdi::text

using namespace zt::gdi;

namespace {

std::shared_ptr<DeviceContext> DcOrFail(HDC dc) {
    auto found = FindDC(dc);
    if (!found) SetLastError(ERROR_INVALID_HANDLE);
    return found;
}

RECT ToSurface(const DeviceContext& dc, const RECT& r) {
    const POINT a = dc.ToSurface(r.left, r.top), b = dc.ToSurface(r.right, r.bottom);
    return RECT{a.x, a.y, b.x, b.y};
}

} // namespace

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                 const INT* dx) {
    auto d = DcOrFail(dc);
    if (!d) return FALSE;
    if ((count && !text) || count > 0x7FFFFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    text::Run run;
    if (!text::Layout(*d, std::wstring_view(text ? text : L"", count), dx, run)) return FALSE;
    DcState& s = d->State();
    // With TA_UPDATECP the x and y arguments are ignored. The position is copied, so moving
    // s.current further down does not shift this line.
    const POINT ref = (s.textAlign & TA_UPDATECP) ? s.current : POINT{x, y};
    int left = ref.x;
    // TA_CENTER holds both bits of the horizontal field and so doubles as its mask, as TA_BASELINE
    // does for the vertical one. Centring a width of 25 moves left by 12.
    switch (s.textAlign & TA_CENTER) {
    case TA_RIGHT:
        left -= run.width;
        break;
    case TA_CENTER:
        left -= run.width / 2;
        break;
    }
    const font::Metrics& m = run.face->metrics();
    int top = ref.y;
    switch (s.textAlign & TA_BASELINE) {
    case TA_BOTTOM:
        top -= m.height;
        break;
    case TA_BASELINE:
        top -= m.ascent;
        break;
    }
    if (s.textAlign & TA_UPDATECP) {
        if ((s.textAlign & TA_CENTER) == TA_LEFT) s.current.x += run.width;
        if ((s.textAlign & TA_CENTER) == TA_RIGHT) s.current.x -= run.width;
    }

    Canvas canvas = d->MakeCanvas();
    // This fill does not depend on bkMode or on there being any text, so an empty string with
    // ETO_OPAQUE still paints the rectangle.
    if (rect && (options & ETO_OPAQUE)) {
        const RECT r = IntersectRects(ToSurface(*d, *rect), canvas.Clip());
        const DWORD bk = PixelFromColor(s.bkColor);
        for (int row = r.top; row < r.bottom; ++row)
            canvas.FillSpan(row, r.left, r.right, bk);
    }
    if (rect && (options & ETO_CLIPPED))
        canvas = Canvas(*d->Surface(), IntersectRects(ToSurface(*d, *rect), canvas.Clip()));
    const POINT at = d->ToSurface(left, top);
    text::Draw(*d, canvas, at.x, at.y, run, s.bkMode == OPAQUE && count > 0);
    return TRUE;
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) {
    if (count < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The negative check must come first: as a UINT, -1 would become a huge count.
    return ExtTextOutW(dc, x, y, 0, nullptr, text, UINT(count), nullptr);
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size) {
    auto d = DcOrFail(dc);
    if (!d) return FALSE;
    if (!size || count < 0 || (count && !text)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    text::Run run;
    if (!text::Layout(*d, std::wstring_view(text ? text : L"", size_t(count)), nullptr, run)) return FALSE;
    *size = SIZE{run.width, run.face->metrics().height};
    return TRUE;
}

BOOL GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics) {
    auto d = DcOrFail(dc);
    if (!d) return FALSE;
    if (!metrics) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The lookup of CurrentFace is repeated here because the LOGFONT is needed as well as the
    // face.
    auto font = std::dynamic_pointer_cast<Font>(d->State().font);
    if (!font) font = MakeStockFont(SYSTEM_FONT);
    auto face = font->Face();
    if (!face) {
        SetLastError(ERROR_NOT_FOUND);
        return FALSE;
    }
    const font::Metrics& m = face->metrics();
    const LOGFONTW& lf = font->Logical();
    TEXTMETRICW tm{};
    tm.tmHeight = m.height;
    tm.tmAscent = m.ascent;
    tm.tmDescent = m.descent;
    tm.tmInternalLeading = m.internalLeading;
    tm.tmExternalLeading = m.externalLeading;
    tm.tmAveCharWidth = m.aveCharWidth;
    tm.tmMaxCharWidth = m.maxCharWidth;
    tm.tmWeight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
    tm.tmDigitizedAspectX = 96;
    tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = L' ';
    tm.tmLastChar = 0xFFFF;
    tm.tmDefaultChar = L'?';
    tm.tmBreakChar = L' ';
    tm.tmItalic = lf.lfItalic ? 1 : 0;
    tm.tmUnderlined = lf.lfUnderline ? 1 : 0;
    tm.tmStruckOut = lf.lfStrikeOut ? 1 : 0;
    // Despite its name, a set TMPF_FIXED_PITCH bit means a variable-pitch font.
    tm.tmPitchAndFamily = TMPF_FIXED_PITCH | TMPF_VECTOR | TMPF_TRUETYPE;
    tm.tmCharSet = lf.lfCharSet;
    *metrics = tm;
    return TRUE;
}
