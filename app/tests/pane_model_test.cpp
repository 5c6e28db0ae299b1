// The item model and the engine binding of the panes, without windows: the pack on the stand-in
// engine of an application object that is not run.
#include "PropertiesWndProp.h"
#include "ZentrigoExApp.h"
#include "ZentrigoExPropPack.h"
#include "pane_fixture.h"

#include <standin/script.h>
#include <testing/registry.h>
#include <testing/tempdir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace pane_model_test {
namespace {

namespace script = zt::standin::script;
using CPropertiesWnd = CDockablePaneZT::CPropertiesWnd;
using ITEM = CPropertiesWnd::ITEM;
using VALUE = CPropertiesWnd::VALUE;

class PaneModel : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = std::make_unique<CZentrigoExApp>();
        script::SetRunFolder(Engine(), folder_.path());
    }
    CZtEngineExNS::CZtEngineExLD& Engine() { return app_->m_cores.front()->engine; }
    // A pane without a window, its content built from `xml`.
    std::unique_ptr<CPropertiesWnd> Build(const std::string& xml) {
        doc_.reset();
        EXPECT_TRUE(doc_.load_string(xml.c_str()));
        auto pane = std::make_unique<CPropertiesWnd>(&pack_, 1);
        pane->LoadFromElement(doc_.document_element());
        return pane;
    }
    std::vector<std::wstring> PutVars() {
        std::vector<std::wstring> calls;
        for (const auto& call : script::Calls(Engine()))
            if (call.operation == "PutVar") calls.push_back(call.arguments);
        return calls;
    }
    VALUE Value(const char* xml) {
        pugi::xml_document d;
        d.load_string(xml);
        auto pane = Build("<property id=\"1\"/>");
        VALUE v;
        pane->ReadValue(v, d.document_element());
        for (pugi::xml_node option : d.document_element().children("option")) {
            v.optionLabels.push_back(CStringW(option.attribute("title").value()));
            v.optionIds.push_back(option.text().as_int());
        }
        return v;
    }

    zt::testing::TempRegistry registry_;
    zt::testing::TempDir folder_;
    std::unique_ptr<CZentrigoExApp> app_;
    CZentrigoExPropPack pack_;
    pugi::xml_document doc_;
};

TEST(SplitString, KeepsInnerAndLeadingEmptyPiecesButNoTrailingOne) {
    using Pieces = std::vector<CStringA>;
    EXPECT_EQ(CDockablePaneZT::SplitString("a,b", ","), (Pieces{"a", "b"}));
    EXPECT_EQ(CDockablePaneZT::SplitString(",a", ","), (Pieces{"", "a"}));
    EXPECT_EQ(CDockablePaneZT::SplitString("a,", ","), (Pieces{"a"}));
    EXPECT_EQ(CDockablePaneZT::SplitString("a,,b", ","), (Pieces{"a", "", "b"}));
    EXPECT_EQ(CDockablePaneZT::SplitString("", ","), Pieces{});
    EXPECT_EQ(CDockablePaneZT::SplitString("engine:2:ZT_PAUSE", ":"), (Pieces{"engine", "2", "ZT_PAUSE"}));
}

TEST_F(PaneModel, TypeNames) {
    auto pane = Build("<property id=\"1\"/>");
    const std::pair<const char*, int> cases[] = {
        {"", 4},     {"group", 4}, {"string", 4}, {"vlist10", 4}, {"int", 0},   {"int2", 1},    {"int16", 0},
        {"intx", 0}, {"Int", 4},   {"float2", 3}, {"bool", 5},    {"bool2", 6}, {"select2", 8}, {"xyz", 4},
    };
    for (auto [text, code] : cases)
        EXPECT_EQ(pane->TypeFromName(text), code) << text;
}

TEST_F(PaneModel, ItemsValuesTemplatesAndOptions) {
    auto pane = Build(R"(<property id="1">
        <item type="float" name="Two" id="ZT_NERVOUS" src="engine">
          <value id="ZT_PRESSURE" src="engine" type="float" format="%.1f"/>
          <value id="ZT_AGGRESSIVE" src="nowhere" type="int" scale="2"/>
        </item>
        <item type="select" name="Pair" id="ZT_HIST_PAIR" src="engine">
          <option title="A">0</option><option title="B" id="ZT_NO_SUCH">1</option><option title="C">x</option>
          <option title="D" id="-1">2</option><option title="E" id="3"/><option title="F"/>
        </item>
        <item name="Stamped">
          <template><item type="float" name="Row %" id="%" src="engine" format="%.2f"/></template>
          <push id="145"/><push id="169"/><push id="246"/>
          <push id='1"/><item id="ZT_LEVEL'/>
        </item>
        <item type="int" name="Bad" id="ZT_NO_SUCH" src="engine"/>
        <item name="GrpUnknown" id="ZT_NO_SUCH"><item type="float" name="Child" id="ZT_LEVEL" src="engine"/></item>
        <item name="Plain">
          <template tag=""><item type="float" name="Same %" id="ZT_LEVEL" src="engine"/></template>
          <push id="9"/><push id="8"/>
        </item>
      </property>)");
    ITEM* two = nullptr;
    ITEM* pair = nullptr;
    std::vector<ITEM*> stamped;
    for (const auto& item : pane->Items()) {
        if (item->name == L"Two") two = item.get();
        if (item->name == L"Pair") pair = item.get();
        if (item->parent != nullptr && item->parent->name == L"Stamped") stamped.push_back(item.get());
    }
    ASSERT_TRUE(two && pair);
    // The first "value" child replaces the item's own binding.
    ASSERT_EQ(two->values.size(), 2u);
    EXPECT_EQ(two->values[0].id, 246);
    EXPECT_EQ(two->values[0].format, L"%.1f");
    EXPECT_EQ(two->values[1].bound, 0);
    EXPECT_FLOAT_EQ(two->values[1].scale, 2.0f);
    EXPECT_EQ(two->values[1].format, L"%d");
    // Options: the id tag's number, 0 (an unknown tag) included; the text only when the id tag
    // is missing or answers -1; neither: -1.
    EXPECT_EQ(pair->values[0].optionIds, (std::vector<int>{0, 0, 0, 2, 3, -1}));
    // Each push stamps the template once; the stamp replaces ids and names but never formats.
    // An id with markup in it stays one attribute value: it names no variable, and it adds no
    // row of its own.
    ASSERT_EQ(stamped.size(), 4u);
    EXPECT_EQ(stamped[0]->values[0].id, 145);
    EXPECT_EQ(stamped[1]->values[0].id, 169);
    EXPECT_EQ(stamped[2]->name, L"Row 246");
    EXPECT_EQ(stamped[2]->values[0].format, L"%.2f");
    EXPECT_EQ(stamped[3]->values[0].id, 0);
    EXPECT_EQ(stamped[3]->values[0].idTag, "1\"/><item id=\"ZT_LEVEL");
    // A template with an empty tag is stamped as it stands, once per push.
    std::vector<ITEM*> plain;
    for (const auto& item : pane->Items())
        if (item->parent != nullptr && item->parent->name == L"Plain") plain.push_back(item.get());
    ASSERT_EQ(plain.size(), 2u);
    for (ITEM* item : plain) {
        EXPECT_EQ(item->name, L"Same %");
        EXPECT_EQ(item->values[0].id, 145);
    }
    // Rows on an unknown variable stay rows, a group with its children, but out of the id
    // index: no event marks them and no refresh reads them. The pack says so.
    ITEM* bad = app_test::ItemNamed(*pane, L"Bad");
    ITEM* group = app_test::ItemNamed(*pane, L"GrpUnknown");
    ITEM* child = app_test::ItemNamed(*pane, L"Child");
    ASSERT_TRUE(bad && group && child);
    EXPECT_EQ(child->parent, group);
    EXPECT_EQ(std::vector<ITEM*>(group->children.begin(), group->children.end()), std::vector<ITEM*>{child});
    const std::vector<ITEM*> indexed = pane->IndexedItems();
    EXPECT_EQ(std::count(indexed.begin(), indexed.end(), bad), 0);
    EXPECT_EQ(std::count(indexed.begin(), indexed.end(), group), 0);
    EXPECT_EQ(std::count(indexed.begin(), indexed.end(), child), 1);
    EXPECT_EQ(pane->MarkVarDirty(0, 0), 0);
    int told = 0;
    for (const CStringW& m : pack_.Messages())
        told += m.Find(L"\"ZT_NO_SUCH\"") >= 0 && m.Find(L"\"Bad\"") >= 0;
    EXPECT_EQ(told, 1);
}

TEST_F(PaneModel, EventsMarkTheRowsOfTheirIndexOrAllRowsOfTheVariable) {
    auto two = Build(R"(<property id="1"><item type="float" id="ZT_LEVEL" id2="1" src="engine"/>
        <item type="float" id="ZT_LEVEL" id2="2" src="engine"/></property>)");
    auto three = Build(R"(<property id="1"><item type="float" id="ZT_LEVEL" id2="1" src="engine"/>
        <item type="float" id="ZT_LEVEL" id2="2" src="engine"/><item type="float" id="ZT_LEVEL" id2="3" src="engine"/></property>)");
    auto counts = [](CPropertiesWnd& pane) {
        std::vector<int> n;
        for (ITEM* item : pane.IndexedItems())
            n.push_back(item->eventCount.load());
        return n;
    };
    EXPECT_EQ(two->MarkVarDirty(145, 3), 2);
    EXPECT_EQ(counts(*two), (std::vector<int>{1, 1}));
    EXPECT_EQ(three->MarkVarDirty(145, 3), 1);
    EXPECT_EQ(counts(*three), (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(three->MarkVarDirty(145, 0), 3);
    EXPECT_EQ(counts(*three), (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(three->MarkVarDirty(999, 0), 0);
}

TEST_F(PaneModel, FormatsFromTheFileAreUsedOnlyWhenTheyFitTheValue) {
    auto pane = Build("<property id=\"1\"/>");
    auto I8 = [](long long n) {
        COleVariant v;
        v.vt = VT_I8;
        v.llVal = n;
        return v;
    };
    struct Case {
        COleVariant v;
        const wchar_t* format;
        const wchar_t* shown;
    };
    const Case cases[] = {
        {COleVariant(5, VT_I4), L"%03d", L"005"},
        {COleVariant(5, VT_I4), L"%s", L"5"},
        {COleVariant(2.5), L"%.1f ms", L"2.5 ms"},
        {COleVariant(2.5), L"%d", L"2.5"},
        {COleVariant(2.5), L"%f %f", L"2.5"},
        {COleVariant(L"abc"), L"[%s]", L"[abc]"},
        {COleVariant(L"abc"), L"%d", L"abc"},
        {COleVariant(7, VT_INT), L"%n", L"7"},
        {COleVariant(7, VT_INT), L"100%% %d", L"100% 7"},
        {COleVariant(short(1), VT_BOOL), L"%d", L""},
        // Length modifiers: the value is passed as the conversion reads it (long is 32 bits).
        {COleVariant(70000, VT_I4), L"%hd", L"4464"},
        {COleVariant(-1, VT_I4), L"%lx", L"ffffffff"},
        {COleVariant(-5, VT_I4), L"%lld", L"-5"},
        {COleVariant(2.5), L"%5.2lf", L" 2.50"},
        {COleVariant(L"abc"), L"<%ls>", L"<abc>"},
        {I8(5000000000LL), L"%d", L"5000000000"},
        {I8(5000000000LL), L"%I64d s", L"5000000000 s"},
        // A text with no conversion stands as it is, for every value.
        {COleVariant(5, VT_I4), L"none", L"none"},
        {COleVariant(2.5), L"100%%", L"100%"},
        {COleVariant(L"abc"), L"n/a", L"n/a"},
        // Still refused: a width argument, a pointer, narrow text, several conversions.
        {COleVariant(5, VT_I4), L"%*d", L"5"},
        {COleVariant(5, VT_I4), L"%p", L"5"},
        {COleVariant(L"abc"), L"%hs", L"abc"},
        {COleVariant(5, VT_I4), L"%d%d", L"5"},
        {COleVariant(5, VT_I4), L"%", L"5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pane->FormatVariant(c.v, c.format), c.shown) << CStringA(c.format).GetString();
    // A value keeps the format it was given when it fits its type, else the type's default.
    const std::pair<const char*, const wchar_t*> kept[] = {
        {R"(<value type="int" format="%hd"/>)", L"%hd"},
        {R"(<value type="float" format="%5.2lf"/>)", L"%5.2lf"},
        {R"(<value type="int" format="n/a"/>)", L"n/a"},
        {R"(<value type="int" format="%s"/>)", L"%d"},
        {R"(<value type="float" format="%n"/>)", L"%f"},
        {R"(<value type="string" format="%d"/>)", L"%s"},
    };
    for (auto [xml, format] : kept)
        EXPECT_EQ(Value(xml).format, format) << xml;
}

TEST_F(PaneModel, ValuesReachTheEngineWithTheirModeScaleAndOptions) {
    // Float scale 100: the engine's 0.005 shows as 0.5, and 0.5 is written as 0.005.
    VALUE f = Value(R"(<value id="ZT_LEVEL" type="float" src="engine" scale="100"/>)");
    script::SetValue(Engine(), 145, 0, 1, COleVariant(0.005));
    ASSERT_TRUE(pack_.GetValue(f, VT_R8));
    EXPECT_NEAR(f.current.dblVal, 0.5, 1e-9);
    f.current = COleVariant(0.25);
    EXPECT_TRUE(pack_.PutValue(f));
    EXPECT_NEAR(Engine().GetVar(145, 0, VT_R8, 1).dblVal, 0.0025, 1e-9);
    // Int scale 2.7 uses the factor 2; a scale below 1 writes nothing instead of dividing by 0.
    VALUE i = Value(R"(<value id="ZT_BT_STEP" type="int" src="engine" scale="2.7"/>)");
    script::SetValue(Engine(), 24, 0, 1, COleVariant(3, VT_INT));
    ASSERT_TRUE(pack_.GetValue(i, VT_INT));
    EXPECT_EQ(i.current.lVal, 6);
    VALUE half = Value(R"(<value id="ZT_BT_STEP" type="int" src="engine" scale="0.5"/>)");
    half.current = COleVariant(4, VT_INT);
    script::ClearCalls(Engine());
    EXPECT_FALSE(pack_.PutValue(half));
    EXPECT_TRUE(PutVars().empty());
    // A bool is written by value, not by its low bits; bool2 goes to the second value.
    VALUE b = Value(R"(<value id="ZT_PAUSE" type="bool2" src="engine"/>)");
    b.current = COleVariant(65536, VT_I4);
    EXPECT_TRUE(pack_.PutValue(b));
    EXPECT_EQ(PutVars().back(), L"62,0,11,2");
    EXPECT_NE(Engine().GetVar(62, 0, VT_BOOL, 2).boolVal, VARIANT_FALSE);
    // select2: options by number in mode 2; a text that is no option writes -1.
    VALUE s = Value(
        R"(<value id="ZT_HIST_PAIR" type="select2" src="engine"><option title="A">0</option><option title="B">1</option></value>)");
    s.current = COleVariant(L"B");
    script::ClearCalls(Engine());
    EXPECT_TRUE(pack_.PutValue(s));
    EXPECT_EQ(PutVars(), std::vector<std::wstring>{L"15,0,3,2"});
    ASSERT_TRUE(pack_.GetValue(s, VT_BSTR));
    EXPECT_STREQ(s.current.bstrVal, L"B");
    s.current = COleVariant(L"C");
    EXPECT_TRUE(pack_.PutValue(s));
    EXPECT_EQ(PutVars().back(), L"15,0,3,2");
    EXPECT_EQ(Engine().GetVar(15, 0, VT_I4, 2).lVal, -1);
    // Nothing to read leaves the value as it was; unknown sources and ids below 1 are not read.
    VALUE none = Value(
        R"(<value id="ZT_HIST_PAIR" type="select" id2="77" src="engine"><option title="A">0</option></value>)");
    none.current = COleVariant(L"kept");
    EXPECT_FALSE(pack_.GetValue(none, VT_BSTR));
    EXPECT_STREQ(none.current.bstrVal, L"kept");
    EXPECT_FALSE(
        pack_.GetValue(*std::make_unique<VALUE>(Value(R"(<value id="ZT_LEVEL" src="disk"/>)")), VT_R8));
}

TEST(PropertyRows, ValuesConvertToTheRowsType) {
    using Prop = CDockablePaneZT::CPropertiesWndProp;
    struct Case {
        COleVariant from;
        VARTYPE to;
        COleVariant expected;
    };
    COleVariant big;
    big.vt = VT_I8;
    big.llVal = 5'000'000'000LL;
    const Case cases[] = {
        {COleVariant(L"12abc"), VT_INT, COleVariant(12, VT_INT)},
        {COleVariant(-2.7), VT_INT, COleVariant(-2, VT_INT)},
        {big, VT_BSTR, COleVariant(L"5000000000")},
        {COleVariant(short(1), VT_BOOL), VT_INT, COleVariant(1, VT_INT)},
        {COleVariant(0.5f), VT_BSTR, COleVariant(L"0.5")},
        {COleVariant(3, VT_I4), VT_R8, COleVariant(3.0)},
        {COleVariant(L"0"), VT_BOOL, COleVariant(short(0), VT_BOOL)},
    };
    for (const Case& c : cases) {
        COleVariant out;
        ASSERT_TRUE(Prop::ConvertForRow(c.from, c.to, out));
        EXPECT_TRUE(out == c.expected) << c.from.vt << "->" << c.to;
    }
    COleVariant date;
    date.vt = 7; // VT_DATE: no conversion to a row
    COleVariant out;
    EXPECT_FALSE(Prop::ConvertForRow(date, VT_INT, out));
}

} // namespace
} // namespace pane_model_test
