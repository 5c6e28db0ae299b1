// CPoint, CSize and CRect: the geometry structures with their value operations. Plain values;
// every operation is inline and thread-agnostic. Rectangles are half-open: right and bottom
// lie outside.
#pragma once

#include "win/types.h"

#include <algorithm>
#include <utility>

// Adds constructors, operators and edge arithmetic to the plain POINT, SIZE and RECT structures
// without adding any data, so the objects can be handed to code that expects the plain ones.
// Points and sizes work together: a point moved by a size is a point, and the difference of two
// points is a size. Rectangle operators build on the named methods, with the compound forms
// changing the object and the binary forms working on a copy. Intersection and union reduce an
// empty result to all zeros.
class CSize;
class CRect;

class CPoint : public POINT {
public:
    CPoint() : POINT{0, 0} {}
    CPoint(int x_, int y_) : POINT{x_, y_} {}
    CPoint(POINT p) : POINT(p) {}
    explicit CPoint(SIZE s) : POINT{s.cx, s.cy} {}
    // A point packed in an LPARAM-style value: x in the low word, y in the high word, signed.
    explicit CPoint(LPARAM packed) : POINT{GET_X_LPARAM(packed), GET_Y_LPARAM(packed)} {}

    void Offset(int dx, int dy) { x += dx, y += dy; }
    void Offset(POINT p) { Offset(p.x, p.y); }
    bool operator==(POINT p) const { return x == p.x && y == p.y; }
    bool operator!=(POINT p) const { return !(*this == p); }
    CPoint& operator+=(POINT p) { return Offset(p), *this; }
    CPoint& operator-=(POINT p) { return Offset(-p.x, -p.y), *this; }
    CPoint& operator+=(SIZE s) { return Offset(s.cx, s.cy), *this; }
    CPoint& operator-=(SIZE s) { return Offset(-s.cx, -s.cy), *this; }
    CPoint operator+(POINT p) const { return {x + p.x, y + p.y}; }
    CPoint operator+(SIZE s) const { return {x + s.cx, y + s.cy}; }
    CPoint operator-(SIZE s) const { return {x - s.cx, y - s.cy}; }
    CPoint operator-() const { return {-x, -y}; }
    // Only declared here, because returning a CSize by value needs the complete class; the body
    // follows CSize.
    inline CSize operator-(POINT p) const;
};

class CSize : public SIZE {
public:
    CSize() : SIZE{0, 0} {}
    CSize(int cx_, int cy_) : SIZE{cx_, cy_} {}
    CSize(SIZE s) : SIZE(s) {}
    explicit CSize(POINT p) : SIZE{p.x, p.y} {}

    void SetSize(int cx_, int cy_) { cx = cx_, cy = cy_; }
    bool operator==(SIZE s) const { return cx == s.cx && cy == s.cy; }
    bool operator!=(SIZE s) const { return !(*this == s); }
    CSize& operator+=(SIZE s) { return cx += s.cx, cy += s.cy, *this; }
    CSize& operator-=(SIZE s) { return cx -= s.cx, cy -= s.cy, *this; }
    CSize operator+(SIZE s) const { return {cx + s.cx, cy + s.cy}; }
    CSize operator-(SIZE s) const { return {cx - s.cx, cy - s.cy}; }
    CSize operator-() const { return {-cx, -cy}; }
};

inline CSize CPoint::operator-(POINT p) const {
    return {x - p.x, y - p.y};
}

class CRect : public RECT {
public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    CRect(const RECT& r) : RECT(r) {}
    // The pointer is dereferenced at once, so it must not be null.
    CRect(LPCRECT r) : RECT(*r) {}
    CRect(POINT p, SIZE s) : RECT{p.x, p.y, p.x + s.cx, p.y + s.cy} {}
    CRect(POINT topLeft, POINT bottomRight) : RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y} {}

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return {Width(), Height()}; }
    // Views left and top as one point, relying on their being adjacent and on CPoint adding no
    // fields. The result is a reference into the rectangle, so writing to it moves that corner
    // only and changes the size.
    CPoint& TopLeft() { return *reinterpret_cast<CPoint*>(&left); }
    CPoint& BottomRight() { return *reinterpret_cast<CPoint*>(&right); }
    const CPoint& TopLeft() const { return *reinterpret_cast<const CPoint*>(&left); }
    const CPoint& BottomRight() const { return *reinterpret_cast<const CPoint*>(&right); }
    // Integer division drops the fraction: a rectangle of 0, 0, 5, 3 has its centre at 2, 1.
    CPoint CenterPoint() const { return {(left + right) / 2, (top + bottom) / 2}; }

    // The pointer is to this object, not to a copy, so a function that fills an LPRECT writes
    // straight into the rectangle.
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }

    // Empty: no area (width or height not positive).
    BOOL IsRectEmpty() const { return right <= left || bottom <= top; }
    // With edges 0, 0, 10, 10 the point 9, 9 is inside and 10, 9 is not, so adjoining rectangles
    // never both claim a point.
    BOOL PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    BOOL EqualRect(LPCRECT r) const {
        return left == r->left && top == r->top && right == r->right && bottom == r->bottom;
    }

    void SetRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
    void SetRectEmpty() { SetRect(0, 0, 0, 0); }
    void CopyRect(LPCRECT r) { *static_cast<RECT*>(this) = *r; }
    // Each side moves by the full amount, so the width grows by twice dx and the height by twice
    // dy.
    void InflateRect(int dx, int dy) { left -= dx, top -= dy, right += dx, bottom += dy; }
    void InflateRect(SIZE s) { InflateRect(s.cx, s.cy); }
    void InflateRect(int l, int t, int r, int b) { left -= l, top -= t, right += r, bottom += b; }
    // The four fields of r serve as margins for the matching sides, not as a position.
    void InflateRect(LPCRECT r) { InflateRect(r->left, r->top, r->right, r->bottom); }
    void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
    void DeflateRect(SIZE s) { InflateRect(-s.cx, -s.cy); }
    void DeflateRect(int l, int t, int r, int b) { InflateRect(-l, -t, -r, -b); }
    void DeflateRect(LPCRECT r) { DeflateRect(r->left, r->top, r->right, r->bottom); }
    void OffsetRect(int dx, int dy) { left += dx, top += dy, right += dx, bottom += dy; }
    void OffsetRect(POINT p) { OffsetRect(p.x, p.y); }
    void OffsetRect(SIZE s) { OffsetRect(s.cx, s.cy); }
    // right must be shifted first, while left still holds the old value. Moving 10..30 to 5 gives
    // right 25, then left 5, and the width stays 20.
    void MoveToX(int x) { right += x - left, left = x; }
    void MoveToY(int y) { bottom += y - top, top = y; }
    // Swaps reversed edges, so that a rectangle dragged out from right to left gets a positive
    // width and no longer counts as empty.
    void NormalizeRect() {
        if (left > right) std::swap(left, right);
        if (top > bottom) std::swap(top, bottom);
    }
    // The common part; an empty result is set to all zeros and answers FALSE.
    BOOL IntersectRect(LPCRECT a, LPCRECT b) {
        // Built in a local, so that a or b may be this rectangle, as operator&= passes it. For 0,
        // 0, 10, 10 and 5, 5, 20, 20 the result is 5, 5, 10, 10.
        CRect r(std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
                std::min(a->bottom, b->bottom));
        // Rectangles that merely touch, such as 0..10 and 10..20 across, give left equal to right
        // and so count as having no common part.
        if (r.IsRectEmpty()) r.SetRectEmpty();
        *this = r;
        return !r.IsRectEmpty();
    }
    // The bounding rectangle; empty inputs do not count.
    BOOL UnionRect(LPCRECT a, LPCRECT b) {
        // Copies keep both inputs intact when one of them is this rectangle, as in operator|=.
        const CRect ra(a), rb(b);
        if (ra.IsRectEmpty())
            *this = rb;
        else if (rb.IsRectEmpty())
            *this = ra;
        else
            SetRect(std::min(ra.left, rb.left), std::min(ra.top, rb.top), std::max(ra.right, rb.right),
                    std::max(ra.bottom, rb.bottom));
        // Reached with an empty rectangle when both inputs were empty, since the first branch then
        // copied an empty rb.
        if (IsRectEmpty()) SetRectEmpty();
        return !IsRectEmpty();
    }

    bool operator==(const RECT& r) const { return EqualRect(&r) != 0; }
    bool operator!=(const RECT& r) const { return !(*this == r); }
    CRect& operator=(const RECT& r) { return CopyRect(&r), *this; }
    CRect& operator+=(POINT p) { return OffsetRect(p), *this; }
    CRect& operator-=(POINT p) { return OffsetRect(-p.x, -p.y), *this; }
    CRect& operator&=(const RECT& r) { return IntersectRect(this, &r), *this; }
    CRect& operator|=(const RECT& r) { return UnionRect(this, &r), *this; }
    CRect operator+(POINT p) const { return CRect(*this) += p; }
    CRect operator-(POINT p) const { return CRect(*this) -= p; }
    CRect operator&(const RECT& r) const { return CRect(*this) &= r; }
    CRect operator|(const RECT& r) const { return CRect(*this) |= r; }
};
