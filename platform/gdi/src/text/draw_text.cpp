// DrawText: prefixes, lines, word breaks, end ellipses and alignment in a rectangle.
#include "text_run.h"

#include "win/error.h"

#include <cwchar>
#include <string>

using namespace zt::gdi;

namespace {

// One output line. marked runs parallel to text, one flag per character, true where the character
// is to be underlined; code that changes the length of one must change the other.
struct Line {
    std::wstring text;
    std::vector<bool> marked;
};

// Removes the '&' prefixes: "&&" is one '&', "&x" underlines x, a final '&' goes.
void StripPrefixes(std::wstring_view in, std::wstring& text, std::vector<bool>& marked) {
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != L'&') {
            text += in[i];
            marked.push_back(false);
        } else if (i + 1 < in.size()) {
            ++i;
            text += in[i];
            // Both characters are consumed together, so in "&&x" the x stays unmarked.
            marked.push_back(in[i] != L'&');
        }
    }
}

// Cuts one paragraph into lines no wider than `width` at spaces; a word wider than the line
// keeps a line of its own.
void Wrap(const std::wstring& text, const std::vector<bool>& marked, const std::vector<int>& advances,
          size_t from, size_t to, int width, std::vector<Line>& out) {
    // Emits [a, b) without its trailing spaces, so they count neither for the line's width nor for
    // its alignment.
    auto emit = [&](size_t a, size_t b) {
        while (b > a && text[b - 1] == L' ')
            --b;
        out.push_back(Line{text.substr(a, b - a),
                           std::vector<bool>(marked.begin() + long(a), marked.begin() + long(b))});
    };
    size_t start = from;
    while (true) {
        int w = 0;
        // lastBreak is a usable cut only once it lies beyond start; until then the line holds no
        // space to cut at.
        size_t i = start, lastBreak = 0;
        bool broke = false;
        for (; i < to; ++i) {
            if (text[i] == L' ') lastBreak = i;
            w += advances[i];
            // Spaces may hang over the edge; only a visible character forces a cut. With advances
            // of 10 and a width of 50, "abc defg" overflows at the e, is cut at index 3 and goes
            // on from the d.
            if (w > width && text[i] != L' ' && lastBreak > start) {
                emit(start, lastBreak);
                start = lastBreak;
                while (start < to && text[start] == L' ')
                    ++start;
                broke = true;
                break;
            }
        }
        if (!broke) {
            emit(start, to);
            return;
        }
    }
}

} // namespace

int DrawTextW(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format) {
    auto d = FindDC(dc);
    if (!d) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // A count of -1 means null-terminated text; null text is accepted only with a count of 0.
    if (!rect || count < -1 || (!text && count != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::wstring_view source(text ? text : L"", count == -1 ? std::wcslen(text) : size_t(count));
    std::wstring plain;
    std::vector<bool> marked;
    if (format & DT_NOPREFIX) {
        plain = source;
        marked.assign(plain.size(), false);
    } else {
        StripPrefixes(source, plain, marked);
    }

    // The whole text is laid out once: Wrap reads its advances, and a text that stays one
    // unchanged line reuses the run.
    text::Run whole;
    if (!text::Layout(*d, plain, nullptr, whole)) return 0;
    const font::Metrics& m = whole.face->metrics();
    const int boxWidth = rect->right - rect->left;

    // Paragraphs end at CR LF, LF or CR; a single line keeps them as characters.
    std::vector<Line> lines;
    const bool single = (format & DT_SINGLELINE) != 0;
    size_t start = 0;
    for (size_t i = 0; i <= plain.size(); ++i) {
        const bool end = i == plain.size();
        if (!end && (single || (plain[i] != L'\n' && plain[i] != L'\r'))) continue;
        // A break at the very end adds no empty line: "a\n" gives one line, "a\n\nb" gives three,
        // and empty text still gives one.
        if (!end || i > start || lines.empty()) {
            if ((format & DT_WORDBREAK) && !single) {
                Wrap(plain, marked, whole.advances, start, i, boxWidth, lines);
            } else {
                lines.push_back(
                    Line{plain.substr(start, i - start),
                         std::vector<bool>(marked.begin() + long(start), marked.begin() + long(i))});
            }
        }
        if (!end && plain[i] == L'\r' && i + 1 < plain.size() && plain[i + 1] == L'\n') ++i;
        start = i + 1;
    }

    std::vector<text::Run> runs(lines.size());
    int widest = 0;
    for (size_t k = 0; k < lines.size(); ++k) {
        Line& line = lines[k];
        // The lengths differ when trailing spaces or a line break were dropped; such a line needs
        // a layout of its own.
        if (lines.size() == 1 && line.text.size() == plain.size())
            runs[k] = std::move(whole); // the whole text is the one line: laid out already
        else if (!text::Layout(*d, line.text, nullptr, runs[k]))
            return 0;
        if ((format & DT_END_ELLIPSIS) && runs[k].width > boxWidth) {
            // Characters go from the end until the rest and "..." fit.
            text::Run dots;
            text::Layout(*d, L"...", nullptr, dots);
            // One running sum, so a long text costs one pass rather than one per dropped character.
            size_t keep = line.text.size();
            // With a box of 100, dots 12 wide and a run of 120, characters go until the kept width
            // is at most 88. If not even the dots fit, keep reaches 0 and the line is just "...".
            long long kept = runs[k].width;
            while (keep > 0 && kept + dots.width > boxWidth)
                kept -= runs[k].advances[--keep];
            line.text = line.text.substr(0, keep) + L"...";
            // Shrinking to keep first discards the marks of the dropped characters, so the three
            // dots cannot inherit them.
            line.marked.resize(keep);
            line.marked.resize(line.text.size(), false);
            text::Layout(*d, line.text, nullptr, runs[k]);
        }
        widest = std::max(widest, runs[k].width);
    }
    const int total = int(lines.size()) * m.height;

    if (format & DT_CALCRECT) {
        // With word breaks the rectangle never narrows; it widens only when a line, such as one
        // long word, exceeds the box. Nothing is drawn in this mode.
        rect->right = rect->left + ((format & DT_WORDBREAK) && !single ? std::max(boxWidth, widest) : widest);
        rect->bottom = rect->top + total;
        return total;
    }

    // Vertical alignment applies to single-line text only. Text taller than the box starts above
    // it: a 16-pixel line centred in 10 pixels begins at rect->top - 3.
    int top = rect->top;
    if (single && (format & DT_VCENTER))
        top = rect->top + (rect->bottom - rect->top - total) / 2;
    else if (single && (format & DT_BOTTOM))
        top = rect->bottom - total;

    Canvas canvas = d->MakeCanvas();
    if (!(format & DT_NOCLIP)) {
        // The rectangle is cut with the DC's own clip, so drawing stays inside both.
        const POINT a = d->ToSurface(rect->left, rect->top), b = d->ToSurface(rect->right, rect->bottom);
        canvas = Canvas(*d->Surface(), IntersectRects(RECT{a.x, a.y, b.x, b.y}, canvas.Clip()));
    }
    const bool opaque = d->State().bkMode == OPAQUE;
    for (size_t k = 0; k < lines.size(); ++k) {
        int left = rect->left;
        if (format & DT_CENTER)
            left += (boxWidth - runs[k].width) / 2;
        else if (format & DT_RIGHT)
            left = rect->right - runs[k].width;
        const POINT at = d->ToSurface(left, top + int(k) * m.height);
        text::Draw(*d, canvas, at.x, at.y, runs[k], opaque, &lines[k].marked);
    }
    // Centred or bottom text reports the distance from rect->top to its lower edge: a 16-pixel
    // line centred in 40 pixels gives 12 + 16 = 28.
    return single && (format & (DT_VCENTER | DT_BOTTOM)) ? top - rect->top + total : total;
}
