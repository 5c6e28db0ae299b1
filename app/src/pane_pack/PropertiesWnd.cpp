/*
 * Builds a tree of rows from a pane's XML element and keeps the rows in step with engine values.
 * LoadFromElement keeps its own copy of the element, and BuildItems walks it recursively, creating
 * items, expanding templates and indexing each row by the variable of its first value. Marks then
 * only set dirty flags and raise a counter; the refresh timer later walks the index and passes the
 * dirty rows to SyncItem. Since marks can come from engine threads, the index is touched only
 * under m_indexLock, while the rows themselves belong to m_items. Formats from the file are parsed
 * before use, so that the arguments given to the formatter fit them.
 */
#include "PropertiesWnd.h"

#include "PropertiesPack.h"

#include <afxtabctrl.h>

#include <algorithm>
#include <utility>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <initializer_list>
#include <string>
#include <sstream>
#include <string_view>

using Wnd = CDockablePaneZT::CPropertiesWnd;

namespace {

// The message map below routes this command id to OnStoreState, so whoever sends the command must
// use the same number.
constexpr UINT kStoreState = 32772;

// A missing attribute counts as false, and so does any text but "true" in whatever letter case:
// "1" and "yes" are false.
bool IsTrue(const pugi::xml_attribute& a) {
    return a && CStringA(a.value()).CompareNoCase("true") == 0;
}

CStringW Wide(const char* utf8) {
    return CStringW(zt::win::Utf8ToWide(utf8).c_str());
}

// The comparison is case-sensitive. A text shorter than the prefix fails at its terminator, so
// "in" does not start with "int".
bool StartsWith(const CStringA& text, const char* prefix) {
    return std::strncmp(text.GetString(), prefix, std::strlen(prefix)) == 0;
}

// What a format from a pane's file asks of its value. cls is the class of its one conversion
// ('i' integer, 'f' floating, 's' text), 'n' when it has none (the text stands as it is), or 0
// when no value can be given to it safely: several conversions, one that writes memory or
// reads a width argument, or one the formatter does not know. For an integer conversion, wide
// tells that it reads 64 bits, and [lengthAt, lengthEnd) is its length modifier.
struct FormatShape {
    char cls = 'n';
    bool wide = false;
    // Both are character offsets into the format. In "%5lld" they are 2 and 4, and
    // format[lengthEnd] is the conversion letter; without a modifier the two are equal.
    int lengthAt = 0, lengthEnd = 0;
};

FormatShape ShapeOf(const CStringW& format) {
    FormatShape shape;
    bool found = false;
    const int n = format.GetLength();
    // Reading past the end yields a null character, so a format that ends in the middle of a
    // conversion is refused rather than overrun.
    auto at = [&](int i) { return i < n ? format[i] : L'\0'; };
    for (int i = 0; i < n; ++i) {
        if (format[i] != L'%') continue;
        // "%%" prints a percent sign and takes no argument, so both characters are skipped and the
        // class is left alone.
        if (at(i + 1) == L'%') {
            ++i;
            continue;
        }
        if (found) return {0};
        found = true;
        int j = i + 1;
        // None of these loops accepts '*', so a width or precision taken from an argument reaches
        // the letter test below and is refused there.
        while (j < n && std::wcschr(L"-+ #0", format[j]) != nullptr)
            ++j;
        while (j < n && std::iswdigit(format[j]))
            ++j;
        if (at(j) == L'.') {
            ++j;
            while (j < n && std::iswdigit(format[j]))
                ++j;
        }
        shape.lengthAt = j;
        // The first match wins, so "hh" must stand before "h" and "ll" before "l". Otherwise
        // "%lld" would match "l" and leave the second 'l' to be taken for the conversion letter.
        static const wchar_t* const kLengths[] = {L"hh",  L"h", L"ll", L"l", L"I64",
                                                  L"I32", L"L", L"j",  L"q", L"w"};
        std::wstring_view length;
        for (const wchar_t* l : kLengths)
            if (std::wstring_view(format.GetString() + j, size_t(n - j)).substr(0, std::wcslen(l)) == l) {
                length = l;
                break;
            }
        j += int(length.size());
        shape.lengthEnd = j;
        const wchar_t c = at(j);
        auto oneOf = [&](std::initializer_list<std::wstring_view> allowed) {
            return std::find(allowed.begin(), allowed.end(), length) != allowed.end();
        };
        // The null test is needed because wcschr also finds the terminator of its string: a format
        // ending right after '%' would otherwise pass as an integer conversion.
        if (c != L'\0' && std::wcschr(L"diuxXo", c) != nullptr &&
            oneOf({L"", L"hh", L"h", L"l", L"I32", L"ll", L"I64", L"L", L"j", L"q"})) {
            shape.cls = 'i';
            shape.wide = oneOf({L"ll", L"I64", L"L", L"j", L"q"}); // long stays 32 bits, as designed
        } else if (c == L'c' && oneOf({L"", L"h", L"l", L"w"})) {
            // A character conversion reads an int from the argument list, hence the integer class
            // with wide left false, whatever modifier it carries.
            shape.cls = 'i';
        } else if (c != L'\0' && std::wcschr(L"fFeEgGaA", c) != nullptr && oneOf({L"", L"l", L"L"})) {
            shape.cls = 'f';
        } else if ((c == L's' && oneOf({L"", L"l", L"w"})) || (c == L'S' && oneOf({L"l", L"w"}))) {
            // In a wide format a bare S means a narrow text, which is why S needs l or w, and "hs"
            // is refused for the same reason.
            shape.cls = 's'; // a wide text, as every text value is
        } else {
            return {0};
        }
        // Scanning goes on behind the conversion letter, since a second conversion further on must
        // still refuse the whole format.
        i = j;
    }
    return shape;
}

// Maps the codes of TypeFromName to the classes of ShapeOf. Booleans (5, 6) format as integers;
// the select types (7, 8) fall to text, because their option's title is shown.
char ClassOfType(int type) {
    switch (type) {
    case 0:
    case 1:
    case 5:
    case 6:
        return 'i';
    case 2:
    case 3:
        return 'f';
    default:
        return 's';
    }
}

// Replaces `tag` by `id` in every attribute value (but never inside a printf format) and text
// of the subtree; the tree's own escaping keeps the id from changing the document's structure.
// Each stamped value's length is taken from budget; false, with the stamp unfinished, when the
// budget cannot pay for a value.
bool StampNode(pugi::xml_node node, const CStringA& tag, const CStringA& id, size_t& budget) {
    const std::string_view what(tag.GetString(), size_t(tag.GetLength()));
    auto stamp = [&](auto target) {
        const std::string_view text(target.value());
        // An empty tag, or one that does not occur in the value, costs nothing and counts as
        // success.
        if (what.empty() || text.find(what) == std::string_view::npos) return true;
        const size_t length = Wnd::StampedLength(text, what, size_t(id.GetLength()));
        // The length is worked out and paid for before the replacement is made, so an oversized
        // value is never built. The budget is shared by reference across the whole subtree.
        if (length > budget) return false;
        budget -= length;
        CStringA s(target.value());
        s.Replace(tag, id);
        return target.set_value(s.GetString());
    };
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) return stamp(node);
    // With the default tag "%" and the id "7", a format "%d" would become "7d", so format
    // attributes are left out.
    for (pugi::xml_attribute a : node.attributes())
        if (std::strcmp(a.name(), "format") != 0 && !stamp(a)) return false;
    for (pugi::xml_node child : node.children())
        if (!StampNode(child, tag, id, budget)) return false;
    return true;
}

} // namespace

BEGIN_MESSAGE_MAP(CDockablePaneZT::CPropertiesWnd, CDockablePaneZT::CPropertiesWndBase)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_SETTINGCHANGE()
ON_WM_DESTROY()
ON_COMMAND(kStoreState, OnStoreState)
END_MESSAGE_MAP()

void Wnd::ITEM::Reset() {
    row = nullptr;
    parent = nullptr;
    // These are plain links: the child items are owned by the pane's m_items, so clearing the list
    // frees nothing.
    children.clear();
    typeName.Empty();
    values.clear();
    eventCount = 0;
    listLength = 0;
    hidden = group = sorted = editable = false;
    dirty = false;
    serial = 0;
    progressMin = progressMax = 0;
    progressColour = RGB(0, 224, 0);
    elementName.Empty();
    name.Empty();
    nameTextId = -1;
    button.Empty();
    description.Empty();
    descriptionTextId = -1;
    colourSource = 0;
    background = valueBackground = ::GetSysColor(COLOR_WINDOW);
    textColour = valueTextColour = ::GetSysColor(COLOR_WINDOWTEXT);
}

Wnd::CPropertiesWnd(CPropertiesPack* pack, int paneId) : CPropertiesWndBase(pack, paneId), m_pPack(pack) {}

// A pane whose window was destroyed has already cleared its rows in OnDestroy. The second call
// gives no rows back, but it still calls the pack, which must exist at this point.
Wnd::~CPropertiesWnd() {
    ClearItems();
}

int Wnd::OnCreate(LPCREATESTRUCT cs) {
    if (CDockablePane::OnCreate(cs) == -1) return -1;
    RecalcTabbedParent();
    AdjustLayout();
    // The tick drives RefreshDirty, so a marked row is read up to about 40 ms later, and many
    // marks between two ticks cost one read.
    SetTimer(kTimerRefresh, 40, nullptr);
    return 0;
}

void Wnd::OnSize(UINT type, int cx, int cy) {
    CDockablePane::OnSize(type, cx, cy);
    AdjustLayout();
    // The other panes are laid out again too. This one is skipped because it was just done, and
    // panes without a window have nothing to lay out.
    for (CPropertiesPack::PANE_INFO* info : m_pPack->PaneList())
        if (info->pane != this && info->pane->GetSafeHwnd() != nullptr) info->pane->AdjustLayout();
}

void Wnd::OnSettingChange(UINT flags, LPCTSTR section) {
    CDockablePane::OnSettingChange(flags, section);
    UpdateFont();
}

void Wnd::OnDestroy() {
    ClearItems();
    CDockablePane::OnDestroy();
}

void Wnd::OnStoreState() {}

bool Wnd::LoadFromElement(pugi::xml_node element) {
    if (!CPropertiesWndBase::LoadFromElement(element)) return false;
    // Raised while the rows are torn down and rebuilt. Any return added before the matching
    // decrement would leave the count raised for good.
    ++m_nBusy;
    // Reload passes the kept copy's own element, which must not be reset under itself. Any other
    // element is first copied to a separate document, because it could lie inside m_element and
    // would vanish with the reset.
    if (element != m_element.first_child()) {
        pugi::xml_document copy;
        copy.append_copy(element);
        m_element.reset(copy);
        element = m_element.first_child();
    }
    m_strPaneId = element.attribute("id").value();
    // Clearing first gives the old rows back to the pack, so a reload does not count them twice
    // against the bound on rows.
    ClearItems();
    m_nDescriptions = 0;
    m_nPushDepth = 0;
    // The byte budget for stamped templates is counted per load and starts afresh here.
    m_stamped = 0;
    BuildItems(nullptr, element);
    --m_nBusy;
    return true;
}

bool Wnd::Reload() {
    return LoadFromElement(m_element.first_child());
}

void Wnd::RefreshContent() {
    // Nothing is read here; the rows are only marked, and the next refresh tick reads them.
    MarkAllDirty();
}

void Wnd::OnPaneTimer(UINT_PTR id) {
    // A tick that arrives while the pane is busy is dropped. The dirty flags and their counter
    // stay, so a later tick does the work.
    if (IsBusy()) return;
    if (id == kTimerRefresh) {
        RefreshDirty();
        return;
    }
    CPropertiesWndBase::OnPaneTimer(id);
}

CTabbedPane* Wnd::CreateTabbedPane() {
    // This is a static member of the framework class, so it holds for all tabbed panes of the
    // program. It is set before the container is created.
    CTabbedPane::m_bTabsAlwaysTop = TRUE;
    return CDockablePane::CreateTabbedPane();
}

// Keeps a format whose conversion fits the type, or which has none; an empty or unfitting one
// gives way to the pack's default. For type 0, "%05d" is kept and "%s" is replaced.
CStringW Wnd::SafeFormat(const CStringW& format, int type) {
    const char cls = ShapeOf(format).cls;
    if (!format.IsEmpty() && (cls == ClassOfType(type) || cls == 'n')) return format;
    return m_pPack->GetDefaultFormat(type);
}

CStringW Wnd::FormatVariant(const VARIANT& v, const CStringW& format) {
    // The format comes from the pane's file: it is used only when its conversion fits the value
    // (or it has none), so that a wrong format shows the value plainly instead of reading garbage.
    const FormatShape shape = ShapeOf(format);
    // Such a text still goes through Format, so that "%%" comes out as a single percent sign.
    const bool plain = shape.cls == 'n' && !format.IsEmpty();
    CStringW text;
    switch (v.vt) {
    case VT_I4:
    case VT_INT:
        // The argument's size must match what the conversion reads: "%lld" takes 64 bits from the
        // argument list, so the 32-bit value is widened for it.
        if (shape.cls == 'i' && shape.wide)
            text.Format(format.GetString(), static_cast<long long>(v.lVal));
        else if (shape.cls == 'i')
            text.Format(format.GetString(), static_cast<int>(v.lVal));
        else if (plain)
            text.Format(format.GetString());
        else
            text.Format(L"%d", static_cast<int>(v.lVal));
        break;
    case VT_R4:
    case VT_R8: {
        const double d = v.vt == VT_R4 ? v.fltVal : v.dblVal;
        if (shape.cls == 'f')
            text.Format(format.GetString(), d);
        else if (plain)
            text.Format(format.GetString());
        else
            text.Format(L"%g", d);
        break;
    }
    case VT_BSTR:
        // A null BSTR stands for an empty text by convention, so it is never handed to the
        // formatter as a null pointer.
        if (shape.cls == 's')
            text.Format(format.GetString(), v.bstrVal != nullptr ? v.bstrVal : L"");
        else if (plain)
            text.Format(format.GetString());
        else
            text = v.bstrVal != nullptr ? v.bstrVal : L"";
        break;
    case VT_I8:
        // A character conversion reads an int and cannot take the "ll" inserted below, so the
        // value is narrowed for it.
        if (shape.cls == 'i' && format[shape.lengthEnd] == L'c') {
            text.Format(format.GetString(), static_cast<int>(v.llVal));
        } else if (shape.cls == 'i') {
            // The whole 64 bits, whatever length the conversion was written with.
            CStringW wide = format;
            // "%5d" has an empty modifier at 2 and becomes "%5lld"; "%I64x" loses the characters
            // from 1 to 4 and becomes "%llx".
            wide.Delete(shape.lengthAt, shape.lengthEnd - shape.lengthAt);
            wide.Insert(shape.lengthAt, L"ll");
            text.Format(wide.GetString(), static_cast<long long>(v.llVal));
        } else if (plain) {
            text.Format(format.GetString());
        } else {
            text.Format(L"%lld", static_cast<long long>(v.llVal));
        }
        break;
    // Any other variant type, an empty one included, yields an empty text.
    default:
        break;
    }
    return text;
}

// The prefix picks the pair and a final '2' the second code of it: "int" is 0, "int2" 1, "float"
// 2, "select2" 8. Only the prefix and the last character count. Everything else, including no type
// at all, is text, code 4.
int Wnd::TypeFromName(const CStringA& t) {
    auto last2 = [&] { return !t.IsEmpty() && t[t.GetLength() - 1] == '2'; };
    if (t.IsEmpty() || t == "group" || t == "string" || StartsWith(t, "vlist")) return 4;
    if (StartsWith(t, "int")) return last2() ? 1 : 0;
    if (StartsWith(t, "float")) return last2() ? 3 : 2;
    if (StartsWith(t, "bool")) return last2() ? 6 : 5;
    if (StartsWith(t, "select")) return last2() ? 8 : 7;
    return 4;
}

void Wnd::ReadValue(VALUE& value, pugi::xml_node element) {
    value.idTag = element.attribute("id").value();
    value.id = m_pPack->TagToId(Wide(value.idTag));
    value.indexTag = element.attribute("id2").value();
    value.index = m_pPack->TagToId(Wide(value.indexTag));
    value.typeName = element.attribute("type").value();
    // The type must be known before the format is read, since SafeFormat judges the format by it.
    value.type = TypeFromName(value.typeName);
    // An element with a "value" attribute takes its label from "description"; without one, the
    // element's own text is the label.
    value.label = element.attribute("value") ? Wide(element.attribute("description").value())
                                             : Wide(element.text().get());
    value.format = SafeFormat(Wide(element.attribute("format").value()), value.type);
    value.scale = element.attribute("scale") ? element.attribute("scale").as_float(1.0f) : 1.0f;
    // A scale that is no finite number would make every value of the row undefined.
    if (!std::isfinite(value.scale)) {
        CStringW message;
        message.Format(
            L"pane \"%s\": value \"%s\" has the scale \"%s\", which is no finite number; 1 is used",
            Wide(m_strPaneId).GetString(), Wide(value.idTag).GetString(),
            Wide(element.attribute("scale").value()).GetString());
        m_pPack->Report(message);
        value.scale = 1.0f;
    }
    value.source = element.attribute("src").value();
    value.bound = m_pPack->IsKnownSource(value.source);
}

// The value children fill the slots from 0 on, so the first child replaces what CreateItem read
// from the row's own attributes. A row without such children keeps its own value; two children
// give slots 0 and 1.
void Wnd::ReadValues(ITEM& item, pugi::xml_node element) {
    size_t n = 0;
    for (pugi::xml_node child : element.children("value")) {
        if (item.values.size() <= n) {
            item.values.emplace_back();
            item.values.back().item = &item;
        }
        ReadValue(item.values[n], child);
        ++n;
    }
}

Wnd::ITEM* Wnd::CreateItem(CPropertiesWnd* pane, ITEM* parent, const CStringA& typeText,
                           pugi::xml_node element) {
    auto owned = std::make_unique<ITEM>();
    ITEM* item = owned.get();
    item->Reset();
    item->owner = pane;
    item->parent = parent;
    // The parent holds a plain pointer; ownership goes to m_items at the end, and ClearItems drops
    // both together.
    if (parent != nullptr) parent->children.push_back(item);
    {
        std::lock_guard hold(m_indexLock);
        item->serial = static_cast<int>(m_index.size());
    }
    item->dirty = true;
    item->elementName = element.name();
    item->colourSource = element.attribute("color_child")
                             ? m_pPack->TagToId(Wide(element.attribute("color_child").value()))
                             : 0;
    item->hidden = IsTrue(element.attribute("hidden"));
    item->name = Wide(element.attribute("name").value());
    item->nameTextId = FindTranslation(item->name);
    item->description = Wide(element.attribute("description").value());
    item->descriptionTextId = FindTranslation(item->description);
    item->editable = IsTrue(element.attribute("edit"));
    item->sorted = IsTrue(element.attribute("sorted"));
    item->button = Wide(element.attribute("button").value());
    // Slot 0 must exist for every row: ReadOptions, IndexItem and MarkVarDirty use values[0]
    // without checking.
    item->values.resize(1);
    item->values[0].item = item;
    item->typeName = StartsWith(typeText, "table") ? item->values[0].typeName : typeText;
    ReadValue(item->values[0], element);
    ReadValues(*item, element);
    item->progressMin = element.attribute("progress_min").as_float(0);
    item->progressMax = element.attribute("progress_max").as_float(0);
    if (!item->description.IsEmpty()) ++m_nDescriptions;
    // Moving the owner into the list does not move the item, so the pointers held by the parent
    // and by the values stay good.
    m_items.push_back(std::move(owned));
    return item;
}

// Gives null for any element that is not an "item", such as the pane element itself; BuildItems
// then goes on with a null parent, which makes its children top-level rows.
Wnd::ITEM* Wnd::CreateItemFromElement(CPropertiesWnd* pane, ITEM* parent, pugi::xml_node element) {
    if (std::strcmp(element.name(), "item") != 0) return nullptr;
    // A row that names a variable the engine does not know stays a row (its children with it),
    // but nothing reads or writes that value: the pane set says so.
    for (pugi::xml_node v = element; v; v = v == element ? element.child("value") : v.next_sibling("value")) {
        const char* tag = v.attribute("id").value();
        // An empty id is a row without a variable and is not reported; only a named tag that
        // resolves to 0 is.
        if (*tag != '\0' && m_pPack->TagToId(Wide(tag)) == 0) {
            CStringW message;
            message.Format(L"pane \"%s\": row \"%s\" names the unknown variable \"%s\", which is not read",
                           Wide(m_strPaneId).GetString(), Wide(element.attribute("name").value()).GetString(),
                           Wide(tag).GetString());
            m_pPack->Report(message);
        }
    }
    ITEM* item = CreateItem(pane, parent, element.attribute("type").value(), element);
    ReadOptions(*item, element);
    bool bound = false;
    for (const VALUE& v : item->values)
        bound = bound || v.id > 0;
    // Only rows with at least one resolved variable are read at once. They stay marked and
    // counted, so that the timer reads them again after the build.
    if (bound) {
        SyncItem(*item, false, true);
        item->dirty = true;
        ++m_nDirty;
    }
    return item;
}

// The option lists of a "select" item; read before the item's first read, which turns the
// engine's number into its option's title.
void Wnd::ReadOptions(ITEM& item, pugi::xml_node element) {
    if (!StartsWith(CStringA(element.attribute("type").value()), "select")) return;
    // All options belong to the first value, even in a row with several.
    VALUE& first = item.values[0];
    for (pugi::xml_node option : element.children("option")) {
        const CStringW title = Wide(option.attribute("title").value());
        first.optionLabels.push_back(Translate(title, title)); // an untranslated title shows itself
        // Only -1 sends on to the text: 0 is a number like any other.
        const CStringW idTag = Wide(option.attribute("id").value());
        const CStringW text = Wide(option.text().get());
        int number = -1;
        if (!idTag.IsEmpty()) number = m_pPack->TagToId(idTag);
        if (number == -1) number = text.IsEmpty() ? -1 : m_pPack->TagToId(text);
        // Pushed even when it is -1, because optionIds and optionLabels are matched by position
        // and must keep the same length.
        first.optionIds.push_back(number);
    }
}

void Wnd::IndexItem(ITEM* item) {
    std::lock_guard hold(m_indexLock);
    // Several rows may show the same variable, and MarkVarDirty walks all entries of an id. A row
    // with several values is found through its first one only.
    m_index.emplace(item->values[0].id, item);
}

// Creates the row for the element, then descends into its children. The lock is not held here;
// IndexItem takes it for one row at a time.
Wnd::ITEM* Wnd::BuildItems(ITEM* parent, pugi::xml_node element) {
    // Past the pane set's bound on rows, a row and what it holds are left out.
    if (std::strcmp(element.name(), "item") == 0) {
        if (!m_pPack->TakeRow()) return nullptr;
        // The pane keeps its own count, so that ClearItems can give back exactly what was taken.
        ++m_nRows;
    }
    const CStringA typeText = element.attribute("type").value();
    ITEM* item = CreateItemFromElement(this, parent, element);
    // Only containers are descended into: the pane element, groups and vlists. The value and
    // option children of other rows were already read while the item was created.
    if (typeText.IsEmpty() || typeText == "group" || StartsWith(typeText, "vlist")) {
        for (pugi::xml_node child : element.children()) {
            if (child.type() != pugi::node_element) continue;
            const char* name = child.name();
            if (std::strcmp(name, "item") == 0) {
                BuildItems(item, child);
            } else if (std::strcmp(name, "template") == 0) {
                std::ostringstream text;
                child.print(text, "", pugi::format_raw);
                // The template is kept as text and parsed anew for each push. A push uses the
                // template read last, so the order of elements in the file matters.
                m_strTemplate = text.str().c_str();
                m_strTemplateTag = child.attribute("tag") ? child.attribute("tag").value() : "%";
            } else if (std::strcmp(name, "push") == 0) {
                pugi::xml_document stamped;
                // An empty tag stamps the template as it stands.
                if (m_strTemplate.IsEmpty() || m_nPushDepth >= kMaxPushDepth) continue;
                // The template's text and what the stamp adds are paid for from the load's budget.
                size_t budget = kMaxStampedBytes - std::min(m_stamped, kMaxStampedBytes);
                // Each push costs at least 64, so that a great many pushes of a tiny template also
                // use up the budget. A template of 10 characters costs 64, one of 1000 costs 1000.
                const size_t base = std::max<size_t>(64, size_t(m_strTemplate.GetLength()));
                if (base > budget) continue;
                budget -= base;
                const bool whole = stamped.load_string(m_strTemplate.GetString()) &&
                                   StampNode(stamped.document_element(), m_strTemplateTag,
                                             child.attribute("id").value(), budget);
                // Recorded before the check below, so a failed stamp is paid for too, and before
                // the recursion, because nested pushes work out their budget from it.
                m_stamped = kMaxStampedBytes - budget;
                if (!whole) continue;
                // A template may hold a push and so expand itself; the depth limit ends that.
                ++m_nPushDepth;
                for (pugi::xml_node row : stamped.document_element().children())
                    if (row.type() == pugi::node_element) BuildItems(item, row);
                --m_nPushDepth;
            }
        }
    }
    // A row whose first value has the id 0 is left out of the index, so neither a mark nor the
    // timer's walk reaches it.
    if (item != nullptr && item->values[0].id != 0) IndexItem(item);
    return item;
}

// The caller must hold m_indexLock. A row can still be dirty while the counter is 0, as when it
// was skipped or its read failed. The counter must then be raised again, or RefreshDirty would
// return before looking at the flag. eventCount rises with each call, even for a row already
// marked.
void Wnd::MarkItemLocked(ITEM* item) {
    if (!item->dirty.load() || m_nDirty.load() == 0) {
        if (item->parent != nullptr) item->parent->dirty = true;
        item->dirty = true;
        ++m_nDirty;
    }
    ++item->eventCount;
}

// Index 0 addresses every row of the variable. With rows at indexes 1 and 2, index 2 marks one row
// and returns 1. Index 3 matches none, so both are marked and 2 is returned. The result is 0 for a
// busy pane or a variable no row shows.
int Wnd::MarkVarDirty(int id, int index) {
    if (IsBusy()) return 0;
    std::lock_guard hold(m_indexLock);
    int marked = 0;
    auto [first, last] = m_index.equal_range(id);
    for (auto it = first; it != last; ++it)
        if (index == 0 || it->second->values[0].index == index) {
            MarkItemLocked(it->second);
            ++marked;
        }
    if (marked == 0)
        for (auto it = first; it != last; ++it) {
            MarkItemLocked(it->second);
            ++marked;
        }
    return marked;
}

int Wnd::MarkAllDirty() {
    if (IsBusy()) return 0;
    std::lock_guard hold(m_indexLock);
    for (auto& [id, item] : m_index)
        item->dirty = true;
    // One step is enough for all rows, as the counter only tells whether a walk is due and the
    // flags tell which rows. The result is thus the counter, not a number of rows.
    return ++m_nDirty;
}

// Copies the pointers under the lock so that RefreshDirty can read the rows without holding it,
// and marking threads need not wait for those reads. The pointers are good only until the next
// ClearItems.
std::vector<Wnd::ITEM*> Wnd::IndexedItems() const {
    std::lock_guard hold(m_indexLock);
    std::vector<ITEM*> items;
    for (auto& [id, item] : m_index)
        items.push_back(item);
    return items;
}

void Wnd::RefreshDirty() {
    // The counter is taken before the walk and each flag is cleared before its read, so a
    // mark that comes in meanwhile (on an engine thread) is kept for the next tick.
    if (m_nDirty.exchange(0) == 0) return;
    for (ITEM* item : IndexedItems()) {
        // A row without a grid line, or one the user is editing, is passed over with its flag
        // still set, so a refresh does not overwrite the text being typed.
        if (!item->dirty.load() || item->row == nullptr || item->row->IsInPlaceEditing()) continue;
        item->dirty = false;
        if (!SyncItem(*item, false, true)) {
            item->dirty = true;
        }
    }
}

void Wnd::ClearItems() {
    // The exchange leaves the count at zero, so calling this twice gives the rows back once.
    if (m_pPack != nullptr) m_pPack->ReleaseRows(std::exchange(m_nRows, 0));
    {
        // The index is emptied under the lock before the items are freed. A marking thread holds
        // the same lock while it uses an item, so it cannot reach one that is gone.
        std::lock_guard hold(m_indexLock);
        m_index.clear();
    }
    m_items.clear();
}

bool Wnd::SyncItem(ITEM&, bool, bool) {
    return true;
}

void Wnd::RefreshFonts() {
    UpdateFont();
}

// Starts from the framework's regular font and takes height, weight and italics from the system's
// menu font, keeping the face. If the system query fails, the regular font is used as it is.
void Wnd::UpdateFont() {
    LOGFONT lf{};
    afxGlobalData.fontRegular.GetLogFont(&lf);
    NONCLIENTMETRICS info{};
    info.cbSize = sizeof(info);
    if (::SystemParametersInfo(SPI_GETNONCLIENTMETRICS, info.cbSize, &info, 0)) {
        lf.lfHeight = info.lfMenuFont.lfHeight;
        lf.lfWeight = info.lfMenuFont.lfWeight;
        lf.lfItalic = info.lfMenuFont.lfItalic;
    }
    // The old font must be released first, because a font object that still holds a handle cannot
    // take a new one.
    m_font.DeleteObject();
    m_font.CreateFontIndirect(&lf);
}

bool Wnd::OnItemButton(ITEM&) {
    return false;
}
bool Wnd::OnItemDblClk(ITEM&) {
    return false;
}
bool Wnd::OnItemClickValue(ITEM&) {
    return false;
}
bool Wnd::OnItemClickName(ITEM&) {
    return false;
}
bool Wnd::IsItemSelected(ITEM&) {
    return false;
}
