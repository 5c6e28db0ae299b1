// CObject's runtime classes.
#include "afx/object.h"

#include <gtest/gtest.h>

#include <memory>

namespace object_test {
namespace {

class Shape : public CObject {
    DECLARE_DYNAMIC(Shape)
};
IMPLEMENT_DYNAMIC(Shape, CObject)

class Circle : public Shape {
    DECLARE_DYNCREATE(Circle)
public:
    // Reading 7 back from an object made through its runtime class shows that the constructor
    // really ran.
    int radius = 7;
};
IMPLEMENT_DYNCREATE(Circle, Shape)

class Square : public Shape {
    DECLARE_DYNAMIC(Square)
};
IMPLEMENT_DYNAMIC(Square, Shape)

TEST(RuntimeClass, KindFollowsTheChainAndOnlyIt) {
    Circle circle;
    EXPECT_TRUE(circle.IsKindOf(RUNTIME_CLASS(Circle)));
    EXPECT_TRUE(circle.IsKindOf(RUNTIME_CLASS(Shape)));
    EXPECT_TRUE(circle.IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_FALSE(circle.IsKindOf(RUNTIME_CLASS(Square)));
    EXPECT_FALSE(circle.IsKindOf(nullptr));
    EXPECT_STREQ(circle.GetRuntimeClass()->m_lpszClassName, "Circle");
    EXPECT_EQ(circle.GetRuntimeClass()->m_nObjectSize, static_cast<int>(sizeof(Circle)));

    CObject* asObject = &circle;
    // The check uses the object's own class, not the pointer's static type: a base of Circle gives
    // back the same address, while its sibling Square gives null.
    EXPECT_EQ(DYNAMIC_DOWNCAST(Shape, asObject), &circle);
    EXPECT_EQ(DYNAMIC_DOWNCAST(Square, asObject), nullptr);

    Square square;
    EXPECT_TRUE(square.IsKindOf(RUNTIME_CLASS(Shape)));
    EXPECT_FALSE(square.IsKindOf(RUNTIME_CLASS(Circle)));
    EXPECT_STREQ(square.GetRuntimeClass()->m_lpszClassName, "Square");
}

TEST(RuntimeClass, OnlyDynCreateClassesCanBeMadeByClass) {
    // The caller owns what CreateObject returns, hence the unique_ptr, which deletes it through
    // the CObject base.
    std::unique_ptr<CObject> made(RUNTIME_CLASS(Circle)->CreateObject());
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(Circle)));
    EXPECT_EQ(static_cast<Circle*>(made.get())->radius, 7);
    // Square is declared with DECLARE_DYNAMIC alone, so its class can be identified but has no way
    // to make an instance, and the answer is null.
    EXPECT_EQ(RUNTIME_CLASS(Square)->CreateObject(), nullptr);
}

} // namespace
} // namespace object_test
