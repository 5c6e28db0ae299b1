/*
 * Splits a text at a separator; with \",\" the text \"a,,b,\" gives \"a\", an empty piece and
 * \"b\".
 */
#include "DockablePaneZT.h"

#include <cstring>

std::vector<CStringA> CDockablePaneZT::SplitString(const CStringA& text, const char* separator) {
    std::vector<CStringA> pieces;
    const int step = static_cast<int>(std::strlen(separator));
    if (step == 0) {
        // An empty separator would never move the search forward, so the text stays whole.
        if (!text.IsEmpty()) pieces.push_back(text);
        return pieces;
    }
    int start = 0;
    for (;;) {
        const int at = text.Find(separator, start);
        if (at < 0) break;
        pieces.push_back(text.Mid(start, at - start));
        start = at + step;
    }
    if (start < text.GetLength()) pieces.push_back(text.Mid(start));
    return pieces;
}
