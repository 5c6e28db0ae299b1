// The framework classes' runtime classes and the geometry classes.
#include <afxwin.h>

#include <gtest/gtest.h>

namespace object_test {
namespace {

TEST(RuntimeClass, FrameworkClassesChainToTheirBases) {
    EXPECT_TRUE(RUNTIME_CLASS(CWinApp)->IsDerivedFrom(RUNTIME_CLASS(CCmdTarget)));
}

TEST(Geometry, IntersectionAndUnion) {
    struct Case {
        CRect a, b;
        CRect intersection;
        BOOL intersects;
        CRect unionRect;
    } cases[] = {
        {{0, 0, 10, 10}, {5, 5, 15, 15}, {5, 5, 10, 10}, TRUE, {0, 0, 15, 15}},
        // Touching edges share nothing: right and bottom are outside.
        {{0, 0, 10, 10}, {10, 0, 20, 10}, {0, 0, 0, 0}, FALSE, {0, 0, 20, 10}},
        // An empty rectangle does not stretch the union.
        {{2, 2, 4, 4}, {50, 50, 50, 60}, {0, 0, 0, 0}, FALSE, {2, 2, 4, 4}},
    };
    for (const Case& c : cases) {
        CRect r;
        EXPECT_EQ(r.IntersectRect(&c.a, &c.b), c.intersects);
        EXPECT_EQ(r, c.intersection);
        EXPECT_TRUE(r.UnionRect(&c.a, &c.b));
        EXPECT_EQ(r, c.unionRect);
    }
    CRect self(0, 0, 10, 10);
    self &= CRect(5, 5, 20, 20); // the result may be one of the inputs
    EXPECT_EQ(self, CRect(5, 5, 10, 10));
}

TEST(Geometry, EdgesAndValueOperations) {
    CRect r(10, 20, 30, 60);
    EXPECT_EQ(r.Width(), 20);
    EXPECT_EQ(r.Height(), 40);
    EXPECT_TRUE(r.PtInRect(CPoint(10, 20)));
    EXPECT_FALSE(r.PtInRect(CPoint(30, 20)));
    EXPECT_FALSE(r.PtInRect(CPoint(10, 60)));
    EXPECT_EQ(r.CenterPoint(), CPoint(20, 40));
    r.DeflateRect(1, 2, 3, 4);
    EXPECT_EQ(r, CRect(11, 22, 27, 56));
    r.OffsetRect(CPoint(-11, -22));
    EXPECT_EQ(r.TopLeft(), CPoint(0, 0));
    EXPECT_EQ(r.BottomRight() - r.TopLeft(), CSize(16, 34));
    CRect inverted(5, 5, 1, 1);
    EXPECT_TRUE(inverted.IsRectEmpty());
    inverted.NormalizeRect();
    EXPECT_EQ(inverted, CRect(1, 1, 5, 5));
    EXPECT_EQ(CPoint(MAKELPARAM(static_cast<WORD>(-3), 4)), CPoint(-3, 4));
}

} // namespace
} // namespace object_test
