// CMFCToolBar's buttons and place in the registry: one REG_BINARY value per bar,
//   "ZTB1", bar id, button count, then per button: command id, picture index, style,
//   caption length in bytes, caption (UTF-8); then the place: flags (1 shown, 2 floating)
//   and the floating window's rectangle (left, top, right, bottom)
// all numbers 32-bit little-endian. A value is read whole and checked before anything of the
// bar changes.
#include "afxtoolbar.h"

#include <win/registry.h>
#include <win/text.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Four bytes without a terminating zero, so it has to be compared by length and not as a string.
constexpr char kMagic[4] = {'Z', 'T', 'B', '1'};
// Limits on what is accepted when reading, so a damaged count or length is refused before it can
// lead to a huge allocation.
constexpr DWORD kMaxButtons = 1024;
constexpr DWORD kMaxText = 4096;
constexpr DWORD kMaxValue = 1u << 20;
constexpr DWORD kShown = 1, kFloating = 2;
// Edges within this range differ by at most 2097152, so a width or height computed from them
// cannot overflow.
constexpr LONG kMaxCoordinate = 1 << 20;

// Holds one button's values until the whole registry value has been checked; only then are real
// buttons made. An image of -1 means no picture.
struct SavedButton {
    UINT id;
    int image;
    UINT style;
    std::wstring text;
};

struct SavedPlace {
    DWORD flags = kShown;
    CRect floating;
};

// Writes the low byte first whatever the machine's own order: 258 becomes 2, 1, 0, 0.
void Put(std::vector<BYTE>& out, DWORD value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

// Reads forward through a byte vector and fails, without moving, when too little is left. It keeps
// a reference, so the vector must outlive it.
class Reader {
public:
    explicit Reader(const std::vector<BYTE>& data) : data_(data) {}
    bool Get(DWORD& value) {
        // The position never passes the size, so this subtraction cannot wrap; adding to the
        // position instead could, with a large length.
        if (data_.size() - pos_ < 4) return false;
        value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<DWORD>(data_[pos_ + i]) << (8 * i);
        pos_ += 4;
        return true;
    }
    bool GetBytes(size_t n, std::string& out) {
        if (data_.size() - pos_ < n) return false;
        out.assign(reinterpret_cast<const char*>(data_.data() + pos_), n);
        pos_ += n;
        return true;
    }
    bool AtEnd() const { return pos_ == data_.size(); }

private:
    const std::vector<BYTE>& data_;
    size_t pos_ = 0;
};

// The bar's key: <profile>\ToolBar-<id>. NULL profile: the workspace of the application.
CString KeyPath(LPCTSTR profileName, UINT id) {
    CString path;
    if (profileName != nullptr) {
        path = profileName;
    } else if (auto* app = DYNAMIC_DOWNCAST(CWinAppEx, AfxGetApp())) {
        path = app->GetRegSectionPath();
    }
    // An empty path means there is no place to store anything, and the callers turn it into FALSE.
    if (path.IsEmpty()) return path;
    if (path.Right(1) != L"\\") path += L"\\";
    CString key;
    key.Format(L"ToolBar-%u", id);
    return path + key;
}

// On failure the button list may be partly filled, so the caller has to discard it. The place is
// written only after its own checks have passed.
bool Parse(const std::vector<BYTE>& data, UINT barId, std::vector<SavedButton>& buttons, SavedPlace& place) {
    // Twelve bytes are the least a value can have: the mark, the bar id and the count.
    if (data.size() < 12 || std::memcmp(data.data(), kMagic, 4) != 0) return false;
    std::vector<BYTE> rest(data.begin() + 4, data.end());
    Reader r(rest);
    DWORD id = 0, count = 0;
    // The stored id must match, so a value copied from another bar's key is not applied to this
    // one.
    if (!r.Get(id) || !r.Get(count) || id != barId || count > kMaxButtons) return false;
    for (DWORD i = 0; i < count; ++i) {
        DWORD command = 0, image = 0, style = 0, length = 0;
        std::string text;
        if (!r.Get(command) || !r.Get(image) || !r.Get(style) || !r.Get(length) || length > kMaxText ||
            !r.GetBytes(length, text))
            return false;
        // Numbers are stored unsigned, so -1 was written as 4294967295 and turns back into -1
        // here.
        const int picture = static_cast<int>(image);
        if (picture < -1) return false;
        buttons.push_back({command, picture, style, zt::win::Utf8ToWide(text)});
    }
    DWORD flags = 0, edges[4] = {};
    if (!r.Get(flags) || (flags & ~(kShown | kFloating)) != 0) return false;
    for (DWORD& edge : edges)
        if (!r.Get(edge)) return false;
    CRect rect(static_cast<LONG>(edges[0]), static_cast<LONG>(edges[1]), static_cast<LONG>(edges[2]),
               static_cast<LONG>(edges[3]));
    for (LONG v : {rect.left, rect.top, rect.right, rect.bottom})
        if (v < -kMaxCoordinate || v > kMaxCoordinate) return false;
    // A docked bar is saved with an empty rectangle, so a real size is required only with the
    // floating flag.
    if ((flags & kFloating) && (rect.Width() <= 0 || rect.Height() <= 0)) return false;
    place.flags = flags;
    place.floating = rect;
    // Bytes left over mean the value does not have this layout, and it is refused as a whole.
    return r.AtEnd();
}

} // namespace

BOOL CMFCToolBar::SaveState(LPCTSTR profileName, int, UINT id) {
    // An id of -1 stands for the bar's own control id. SaveState and LoadState must resolve it
    // alike to meet at the same key.
    if (id == static_cast<UINT>(-1)) id = static_cast<UINT>(GetDlgCtrlID());
    const CString path = KeyPath(profileName, id);
    if (path.IsEmpty()) return FALSE;
    std::vector<BYTE> data(kMagic, kMagic + 4);
    // The order of the writes from here on is the format; Parse has to read the same fields in the
    // same order.
    Put(data, id);
    Put(data, static_cast<DWORD>(GetCount()));
    for (const auto& b : m_Buttons) {
        Put(data, b->m_nID);
        Put(data, static_cast<DWORD>(b->GetImage()));
        // Only what the user set is kept; states come back from the command route.
        Put(data, b->m_nStyle & (TBBS_SEPARATOR | TBBS_CHECKBOX | TBBS_HIDDEN));
        const std::string text =
            zt::win::WideToUtf8(std::wstring_view(b->m_strText, b->m_strText.GetLength()));
        // The length counts UTF-8 bytes, not characters: a caption of one é is stored with length
        // 2.
        Put(data, static_cast<DWORD>(text.size()));
        data.insert(data.end(), text.begin(), text.end());
    }
    CRect floating(0, 0, 0, 0);
    CPaneFrameWnd* mini = GetParentMiniFrame(TRUE);
    // Without a floating frame the rectangle stays all zeros, which Parse accepts for a docked
    // bar.
    if (mini != nullptr) mini->GetWindowRect(&floating);
    Put(data, (IsVisible() ? kShown : 0) | (mini != nullptr ? kFloating : 0));
    for (LONG v : {floating.left, floating.top, floating.right, floating.bottom})
        Put(data, static_cast<DWORD>(v));
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                          &key, nullptr) != ERROR_SUCCESS)
        return FALSE;
    const LSTATUS status =
        ::RegSetValueExW(key, L"Buttons", 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
    ::RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

// Reads, checks and builds everything aside before touching the bar, so each FALSE leaves the
// buttons and the place as they were.
BOOL CMFCToolBar::LoadState(LPCTSTR profileName, int, UINT id) {
    if (id == static_cast<UINT>(-1)) id = static_cast<UINT>(GetDlgCtrlID());
    const CString path = KeyPath(profileName, id);
    if (path.IsEmpty()) return FALSE;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
    DWORD type = 0, size = 0;
    std::vector<BYTE> data;
    // Asks for type and size alone, so that both can be checked before memory is taken.
    LSTATUS status = ::RegQueryValueExW(key, L"Buttons", nullptr, &type, nullptr, &size);
    if (status == ERROR_SUCCESS && type == REG_BINARY && size <= kMaxValue) {
        data.resize(size);
        status = ::RegQueryValueExW(key, L"Buttons", nullptr, &type, data.data(), &size);
        // The value may have shrunk between the two calls, so the buffer is cut to what was really
        // read. If it grew, the second call fails and so does the load.
        data.resize(size);
    }
    ::RegCloseKey(key);
    std::vector<SavedButton> saved;
    SavedPlace place;
    if (status != ERROR_SUCCESS || type != REG_BINARY || !Parse(data, id, saved, place)) return FALSE;

    // Each saved button is a copy of the bar's button with that command (keeping its class
    // and own fields), else a plain button.
    std::vector<std::unique_ptr<CMFCToolBarButton>> buttons;
    for (const SavedButton& s : saved) {
        std::unique_ptr<CMFCToolBarButton> b;
        // Separators are always made new, as there is no command to match them by.
        const int like = (s.style & TBBS_SEPARATOR) ? -1 : CommandToIndex(s.id);
        if (like >= 0) {
            // The old buttons are still in place here because the new list is built beside them;
            // replacing them one by one would lose later models.
            const CMFCToolBarButton& model = *m_Buttons[static_cast<size_t>(like)];
            CObject* made = model.GetRuntimeClass()->CreateObject();
            b.reset(dynamic_cast<CMFCToolBarButton*>(made));
            if (!b) delete made;
            if (b) b->CopyFrom(model);
        }
        if (!b) b = std::make_unique<CMFCToolBarButton>(s.id, s.image, s.text.c_str(), FALSE, m_bLocked);
        // The saved values go over those copied from the model. The whole style is replaced, so
        // disabled and checked states start cleared until the next command-state pass sets them.
        b->m_nID = s.id;
        b->SetImage(s.image);
        b->m_strText = s.text.c_str();
        b->m_nStyle = s.style;
        buttons.push_back(std::move(b));
    }
    // This frees the old buttons, so pointers got earlier from GetButton are no longer valid.
    m_Buttons = std::move(buttons);
    m_iHot = m_iPressed = -1;
    AdjustLayout();

    // Back where it was: floating at its rectangle, or docked; shown or hidden.
    if (CDockingManager* manager = GetDockingManager()) {
        // Asked before any move, so a bar that is already docked and was saved docked is left
        // where it is.
        const bool floating = GetParentMiniFrame(TRUE) != nullptr;
        if (place.flags & kFloating)
            manager->FloatPane(this, place.floating);
        else if (floating)
            manager->DockPane(this);
    }
    ShowPane((place.flags & kShown) != 0, TRUE, FALSE);
    if (m_pDockSite != nullptr) m_pDockSite->RecalcLayout();
    return TRUE;
}

BOOL CMFCToolBar::SaveParameters(LPCTSTR profileName) {
    const CString path = KeyPath(profileName, 0);
    if (path.IsEmpty()) return FALSE;
    // Bar id 0 serves only to build a path whose last part is cut off again:
    // Software\App\ToolBar-0 becomes Software\App\ToolBarParameters, one key for all bars of the
    // profile.
    const CString params = path.Left(path.ReverseFind(L'\\') + 1) + L"ToolBarParameters";
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, params, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                          &key, nullptr) != ERROR_SUCCESS)
        return FALSE;
    const DWORD tips = GetShowTooltips() ? 1 : 0;
    const LSTATUS status =
        ::RegSetValueExW(key, L"Tooltips", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&tips), sizeof(tips));
    ::RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

BOOL CMFCToolBar::LoadParameters(LPCTSTR profileName) {
    const CString path = KeyPath(profileName, 0);
    if (path.IsEmpty()) return FALSE;
    const CString params = path.Left(path.ReverseFind(L'\\') + 1) + L"ToolBarParameters";
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, params, 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
    DWORD tips = 0, type = 0, size = sizeof(tips);
    const LSTATUS status =
        ::RegQueryValueExW(key, L"Tooltips", nullptr, &type, reinterpret_cast<BYTE*>(&tips), &size);
    ::RegCloseKey(key);
    // A value of another type or size is refused, and the current tool tip setting stays.
    if (status != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(tips)) return FALSE;
    SetShowTooltips(tips != 0);
    return TRUE;
}
