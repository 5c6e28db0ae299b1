/*
 * Shows the result images of all started cores in a grid, with the recent captures in a column
 * beside it. A timer drives the window: RefreshOverview compares the cores' channel masks with
 * those the views were built from, has BuildViews and LayoutOverview make the grid anew when they
 * differ, and repaints the views that have something pending. Engine events do not paint;
 * OnEngineVar raises the views' counters or sets their level bars under m_viewsLock. The painting
 * code then fetches the picture from the engine itself. Events are joined at the end of OnCreate
 * and left first in the destructor, so they meet only a whole object.
 */
#include "ZentrigoExOverview.h"

#include "ZentrigoExApp.h"
#include "ZentrigoExFrame.h"
#include "ZentrigoExLDR.h"

#include <win/clock.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The profile section holds "show", whether the overview was open, and "WP", the raw bytes of its
// window placement.
constexpr wchar_t kSection[] = L"Overview";
constexpr UINT_PTR kRefreshTimer = 1;
// The shortest period SetTimer grants. WM_TIMER messages do not pile up, so a slow repaint delays
// the next tick instead of queueing more.
constexpr UINT kRefreshMs = 10;
// The most captures taken from one core, not from all cores together.
constexpr int kHistoryMax = 1024;
constexpr COLORREF kWhite = 0xFFFFFF;
// COLORREF holds blue in its high byte, so this is a blue.
constexpr COLORREF kNoImage = 0xE00000;

// The engine variables the overview follows.
constexpr int kVarResultSize = 3; // mode 1 width, mode 2 height
constexpr int kVarChannelMask = 13;
constexpr int kVarNewResult = 47;
constexpr int kVarNewCapture = 49;
constexpr int kVarThreshold = 143;
constexpr int kVarLevel = 145;

CORE* CoreAt(int index) {
    CZentrigoExApp* app = CZentrigoExApp::Get();
    return app != nullptr ? app->Core(index) : nullptr;
}

// A value of another type counts as 0: a core that gives no usable mask gets no views, and a size
// of 0 equals a cleared header.
int IntOf(const COleVariant& value) {
    return value.vt == VT_INT || value.vt == VT_I4 ? value.intVal : 0;
}

float FloatOf(const COleVariant& value) {
    return value.vt == VT_R4 ? value.fltVal : 0.0f;
}

} // namespace

// ---- the overview ----

BEGIN_MESSAGE_MAP(CZentrigoExOverview, CFrameWndEx)
ON_WM_CREATE()
ON_WM_SHOWWINDOW()
ON_WM_SIZE()
ON_WM_TIMER()
ON_WM_CLOSE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CZentrigoExOverview::CZentrigoExOverview() {
    // Registered from construction on, before there is a window; the destructor takes the pointer
    // back.
    if (CZentrigoExApp* app = CZentrigoExApp::Get()) app->m_pOverview = this;
}

CZentrigoExOverview::~CZentrigoExOverview() {
    // No event walk may reach the members while they go.
    Leave();
    // OnDestroy has normally emptied the list already; this covers an object whose window was
    // never made.
    DestroyViews();
    // The pointer is cleared only while it still names this object, so another overview registered
    // since then stays known.
    if (CZentrigoExApp* app = CZentrigoExApp::Get(); app != nullptr && app->m_pOverview == this)
        app->m_pOverview = nullptr;
}

CZentrigoExOverview* CZentrigoExOverview::OpenOverview(bool onlyIfShown) {
    CWinApp* app = AfxGetApp();
    // OnCreate stores 1 and only OnClose stores 0, so an overview that is still open when the
    // program ends comes back at the next start.
    if (onlyIfShown && (app == nullptr || app->GetProfileInt(kSection, L"show", 0) == 0)) return nullptr;
    auto* overview = new CZentrigoExOverview;
    if (!overview->CreateEx(WS_EX_APPWINDOW, nullptr, L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, FirstRect(),
                            CWnd::GetDesktopWindow(), 0)) {
        // A window that was made and went again has deleted its object already.
        if (overview->GetSafeHwnd() == nullptr && CZentrigoExApp::Get() != nullptr &&
            CZentrigoExApp::Get()->m_pOverview == overview)
            delete overview;
        return nullptr;
    }
    return overview;
}

CRect CZentrigoExOverview::FirstRect() {
    // Where a first opening shows the overview (a stored placement overrides it): beside the
    // main window when there is room on the screen, else at the screen's right edge, at a size
    // that shows the views and the captures.
    CRect screen(0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN));
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &screen, 0);
    // Cut to the work area, which also keeps the lower bound of the clamp below from passing its
    // upper one; std::clamp is undefined otherwise.
    const int width = std::min(kFirstWidth, static_cast<int>(screen.Width()));
    const int height = std::min(kFirstHeight, static_cast<int>(screen.Height()));
    // Without a main window this empty rectangle at the screen's corner stands in, and the
    // overview opens 10 pixels from the left edge.
    CRect main(screen.left, screen.top, screen.left, screen.top);
    CZentrigoExApp* app = CZentrigoExApp::Get();
    CWnd* frame = app != nullptr ? app->m_pMainFrame : nullptr;
    if (frame != nullptr && frame->GetSafeHwnd() != nullptr) frame->GetWindowRect(&main);
    int x = main.right + 10;
    // On a work area 1920 wide, a main window ending at 1200 gives x = 1210, and 1210 + 620 fits.
    // One ending at 1400 would reach 2030, so x becomes 1920 - 620 = 1300.
    if (x + width > screen.right) x = screen.right - width;
    const int y = std::clamp(static_cast<int>(main.top), static_cast<int>(screen.top),
                             static_cast<int>(screen.bottom) - height);
    return CRect(x, y, x + width, y + height);
}

int CZentrigoExOverview::OnCreate(LPCREATESTRUCT cs) {
    if (CFrameWndEx::OnCreate(cs) == -1) return -1;
    CWinApp* app = AfxGetApp();
    if (app != nullptr) SetIcon(app->LoadIcon(128), FALSE);
    if (CZentrigoExApp* zt = CZentrigoExApp::Get()) {
        if (CORE* core = zt->CurrentCore())
            if (auto* lang = core->engine.GetLang())
                SetWindowText(lang->GetTextByKey(L"STR_FRAME_CAPTION", nullptr));
    }
    if (app != nullptr) app->WriteProfileInt(kSection, L"show", 1);
    // No views are made here: the first tick builds them, because m_bBuilt is still false.
    SetTimer(kRefreshTimer, kRefreshMs, nullptr);
    // Made while the engines run: events reach the overview only once it is whole.
    Join();
    return 0;
}

void CZentrigoExOverview::OnShowWindow(BOOL show, UINT status) {
    // WM_SHOWWINDOW comes before the visibility changes, so this tells a first showing from a
    // repeated one.
    const bool wasVisible = IsWindowVisible() != FALSE;
    CFrameWndEx::OnShowWindow(show, status);
    // Applying the placement shows the window again; that inner show takes nothing.
    if (!show || wasVisible || m_bPlacing) return;
    CWinApp* app = AfxGetApp();
    if (app == nullptr) return;
    LPBYTE data = nullptr;
    UINT bytes = 0;
    if (app->GetProfileBinary(kSection, L"WP", &data, &bytes) && data != nullptr) {
        // Only a whole placement is taken; anything else keeps the creation rectangle.
        if (bytes == sizeof(WINDOWPLACEMENT)) {
            WINDOWPLACEMENT placement;
            std::memcpy(&placement, data, sizeof placement);
            // SetWindowPlacement requires the length field to hold the structure's size, so it is
            // set here and not taken from the stored bytes.
            placement.length = sizeof placement;
            m_bPlacing = true;
            SetWindowPlacement(&placement);
            m_bPlacing = false;
        }
    }
    // GetProfileBinary allocates the buffer and leaves it to the caller. Freed out here, a block
    // of the wrong size goes too, and null does no harm.
    delete[] data;
}

void CZentrigoExOverview::OnSize(UINT type, int cx, int cy) {
    CFrameWndEx::OnSize(type, cx, cy);
    // Sizes that arrive before the first tick find no views, and LayoutOverview returns at once.
    if (GetSafeHwnd() != nullptr) LayoutOverview();
}

void CZentrigoExOverview::OnTimer(UINT_PTR id) {
    if (id == kRefreshTimer) RefreshOverview();
    Default();
}

void CZentrigoExOverview::OnClose() {
    // Written only when the window is closed by itself; a destruction without WM_CLOSE leaves the
    // 1 from OnCreate.
    if (CWinApp* app = AfxGetApp()) app->WriteProfileInt(kSection, L"show", 0);
    CFrameWndEx::OnClose();
}

void CZentrigoExOverview::OnDestroy() {
    // The timer goes before the views: a tick after DestroyViews would find fewer views than mask
    // bits and build them again. Events may still come until the destructor, but they walk an
    // empty list.
    KillTimer(kRefreshTimer);
    DestroyViews();
    CFrameWndEx::OnDestroy();
}

BOOL CZentrigoExOverview::DestroyWindow() {
    if (GetSafeHwnd() != nullptr) {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        // Read while the window still exists, and stored whole because OnShowWindow accepts only
        // the full size. The placement includes the normal rectangle even when the window is
        // maximised.
        if (GetWindowPlacement(&placement))
            if (CWinApp* app = AfxGetApp())
                app->WriteProfileBinary(kSection, L"WP", reinterpret_cast<LPBYTE>(&placement),
                                        sizeof placement);
    }
    return CFrameWndEx::DestroyWindow();
}

void CZentrigoExOverview::OnEngineVar(int id, int, int core) {
    if (id == kVarNewResult || id == kVarNewCapture) {
        // The lock keeps the views alive during the walk. Only a counter is raised, so several
        // results between two ticks cost one repaint. Every channel of the core is marked, since
        // its images are drawn from the same result.
        CSingleLock hold(&m_viewsLock, TRUE);
        for (View* view : m_views)
            if (view->m_nCore == core) ++view->m_nPending;
        return;
    }
    if (id != kVarLevel) return;
    CORE* record = CoreAt(core);
    if (record == nullptr) return;
    // The engine is asked before the lock is taken: it may take locks of its own.
    const float level = 100.0f * FloatOf(record->engine.GetVar(kVarLevel, 0, VT_R4, 1));
    const float threshold = 100.0f * FloatOf(record->engine.GetVar(kVarThreshold, 0, VT_R4, 1));
    // A level that is no number shows no text and an empty bar, and keeps the bar's colour.
    const bool known = std::isfinite(level);
    // With a threshold of 80, a level from 80 up gives red, from 40 up to 80 yellow, and below 40
    // green. Comparisons with a level that is no number are false, and the colour they lead to is
    // not used.
    const COLORREF colour = level >= threshold ? 0x0000E0 : level >= threshold * 0.5f ? 0x00E0E0 : 0x00E000;
    const CStringW text = CZentrigoExLDR::PercentText(level);
    const float shown = CZentrigoExLDR::LevelValue(level);
    CSingleLock hold(&m_viewsLock, TRUE);
    for (View* view : m_views) {
        if (view->m_nCore != core) continue;
        if (known) view->m_level.m_barColor = colour;
        view->m_level.SetOverrideText(text);
        view->m_level.SetChannelValue(0, shown);
    }
}

// The first number is the core's place in the application's list, the same index that events carry
// and CoreAt takes. A started core with an empty mask is listed too, though it yields no view.
std::vector<std::pair<int, unsigned>> CZentrigoExOverview::StartedMasks() const {
    std::vector<std::pair<int, unsigned>> masks;
    CZentrigoExApp* app = CZentrigoExApp::Get();
    if (app == nullptr) return masks;
    for (size_t i = 0; i < app->m_cores.size(); ++i) {
        CORE* core = app->m_cores[i];
        if (core == nullptr || !core->started) continue;
        const unsigned mask =
            static_cast<unsigned>(IntOf(core->engine.GetVar(kVarChannelMask, 0, VT_INT, 1)));
        masks.emplace_back(static_cast<int>(i), mask);
    }
    return masks;
}

void CZentrigoExOverview::RefreshOverview() {
    if (GetSafeHwnd() == nullptr) return;
    const auto masks = StartedMasks();
    size_t bits = 0;
    // Each set bit stands for one view: masks 5 and 1 call for 2 + 1 = 3.
    for (const auto& entry : masks)
        bits += static_cast<size_t>(std::popcount(entry.second));
    // m_bBuilt makes the first tick count as a change even when no core is started. The comparison
    // of counts catches a view list that was emptied while the masks stayed the same.
    if (!m_bBuilt || masks != m_signature || bits != m_views.size()) {
        m_bBuilt = true;
        m_signature = masks;
        BuildViews();
        LayoutOverview();
    }
    for (View* view : m_views) {
        if (view->GetSafeHwnd() == nullptr) continue;
        // A view without an image keeps m_nFullRepaint set and is therefore drawn at every tick
        // until an image arrives.
        if (view->m_nPending.load() <= 0 && view->m_nFullRepaint == 0) continue;
        if (view->m_nFullRepaint != 0 || view->m_imageArea.IsRectEmpty()) {
            view->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        } else {
            // Only the picture's area is invalidated, and without erasing, so a running core
            // neither flashes white nor redraws the room around the picture.
            view->InvalidateRect(&view->m_imageArea, FALSE);
            view->UpdateWindow();
        }
    }
    if (m_history.GetSafeHwnd() != nullptr) {
        // Without a list only the sum is formed, which spares sorting the captures at each tick;
        // the history collects them again when it paints. Its starting value has all bits set, so
        // an empty history, whose sum is 0, is drawn once as well.
        const std::uint64_t checksum = CollectCapturedImages(nullptr);
        if (checksum != m_history.m_nChecksum) {
            m_history.m_nChecksum = checksum;
            m_history.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        }
    }
}

void CZentrigoExOverview::DestroyViews() {
    std::list<View*> gone;
    {
        CSingleLock hold(&m_viewsLock, TRUE);
        // The list is emptied under the lock but the windows are destroyed outside it. Once the
        // swap is done no event walk can reach these views, and engine threads do not wait for the
        // window calls.
        gone.swap(m_views);
    }
    for (View* view : gone) {
        if (view->GetSafeHwnd() != nullptr) view->DestroyWindow();
        delete view;
    }
}

void CZentrigoExOverview::BuildViews() {
    DestroyViews();
    // Built aside and swapped in, so an event walk sees either no views or all of them. The
    // windows come later, in LayoutOverview. A mask of 5 gives two views, with channel bits 1 and
    // 4.
    std::list<View*> views;
    for (const auto& [core, mask] : m_signature)
        for (unsigned bit = 0; bit < 32; ++bit)
            if ((mask >> bit) & 1u) views.push_back(new View(core, 1u << bit));
    CSingleLock hold(&m_viewsLock, TRUE);
    m_views.swap(views);
}

// Tries every column count and keeps the one with the widest usable cell. For n = 3 in 1000 x 600
// the views get 800 x 600: three columns give a cell of 266, two give 350 (cut from 400 because
// 300 * 7 / 6 = 350), one gives 233. The result is 2 columns, 2 rows, cells of 400 x 300 and a
// history from x = 805.
bool CZentrigoExOverview::ChooseLayout(int n, const CRect& client, LAYOUT& layout) {
    if (n <= 0) return false;
    const int split = client.right - (client.right - client.left) / 5;
    const int width = split - client.left;
    const int height = client.bottom - client.top;
    int best = 0, bestColumns = 0;
    for (int k = n; k >= 1; --k) {
        // Rounded up, so a last row that is only partly filled still counts.
        const int rows = (n + k - 1) / k;
        int cell = width / k;
        // Cells no taller than 7:6 decide the count; the cells themselves fill the area.
        if ((height / rows) * 7 < cell * 6) cell = (height / rows) * 7 / 6;
        // Counting down with a strict comparison, a tie keeps the layout with more columns.
        if (cell > best) {
            best = cell;
            bestColumns = k;
        }
    }
    // No column count left a cell even one pixel wide, as in a minimised window; the caller then
    // leaves the windows where they are.
    if (best <= 0) return false;
    layout.columns = bestColumns;
    layout.rows = (n + bestColumns - 1) / bestColumns;
    layout.cellWidth = width / bestColumns;
    layout.cellHeight = height / layout.rows;
    layout.history = CRect(split + 5, client.top, client.right, client.top + height);
    return true;
}

void CZentrigoExOverview::LayoutOverview() {
    // With no views nothing is moved, and a history column that exists already keeps its place.
    if (m_views.empty()) return;
    CRect client;
    GetClientRect(&client);
    LAYOUT layout;
    if (!ChooseLayout(static_cast<int>(m_views.size()), client, layout)) return;
    int i = 0;
    for (View* view : m_views) {
        // Cells fill row by row: with 2 columns of 400 x 300, view 3 lies at x = 400, y = 300.
        const int x = layout.cellWidth * (i % layout.columns);
        const int y = layout.cellHeight * (i / layout.columns);
        const CRect cell(x, y, x + layout.cellWidth, y + layout.cellHeight);
        // A view new from BuildViews gets its window here on its first layout; later layouts only
        // move it.
        if (view->GetSafeHwnd() != nullptr)
            view->MoveWindow(&cell, TRUE);
        else
            view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, cell, this, 0);
        ++view->m_nPending;
        ++i;
    }
    if (m_history.GetSafeHwnd() != nullptr)
        m_history.MoveWindow(&layout.history, TRUE);
    else
        m_history.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, layout.history, this, 0);
    // Redrawn at once, because a mere move leaves the checksum as it was and the timer would not
    // repaint the column.
    m_history.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

std::uint64_t CZentrigoExOverview::CollectCapturedImages(CaptureList* list) {
    std::uint64_t checksum = 0;
    CZentrigoExApp* app = CZentrigoExApp::Get();
    if (app == nullptr) return checksum;
    const DWORD now = GetTickCount();
    // The three buffers run in parallel and are filled anew for each core, so a core's entries
    // have to be used up before the next call.
    std::vector<HBITMAP> bitmaps(kHistoryMax);
    std::vector<DWORD> ticks(kHistoryMax);
    std::vector<int> numbers(kHistoryMax);
    for (CORE* core : app->m_cores) {
        if (core == nullptr || !core->started) continue;
        auto* capture = core->engine.GetCapture();
        if (capture == nullptr) continue;
        // A negative return counts as no captures, and a count beyond the buffers is cut to their
        // size.
        const int count =
            std::clamp(capture->GetCaptureHistory(bitmaps.data(), ticks.data(), numbers.data(), kHistoryMax),
                       0, kHistoryMax);
        checksum += static_cast<std::uint64_t>(count);
        for (int j = 0; j < count; ++j) {
            const auto number = static_cast<std::uint32_t>(numbers[j]);
            // Tick, number and handle all enter the sum, so a replaced picture normally changes it
            // even when the count stays. The sum may wrap around; it is only ever compared for
            // equality.
            checksum += (static_cast<std::uint64_t>(ticks[j]) << 32) +
                        static_cast<std::uint32_t>(number << 16) +
                        static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(bitmaps[j]));
            if (list != nullptr) {
                // Unsigned subtraction gives the right age when the tick counter wraps after some
                // 49 days: now 0x10 and a tick of 0xFFFFFFF0 give 0x20, 32 ms.
                const std::uint32_t age = now - ticks[j];
                (*list)[(static_cast<std::uint64_t>(age) << 32) + number] = bitmaps[j];
            }
        }
    }
    return checksum;
}

CRect CZentrigoExOverview::FitImage(int width, int height, const CRect& rect) {
    const long long rw = rect.Width(), rh = rect.Height();
    long long dw, dh;
    // Compares the aspects by cross multiplication, without rounding and in 64 bits. An image of
    // 1280 x 960 in a 400 x 400 rectangle takes the second branch: 400 wide, 960 * 400 / 1280 =
    // 300 high, and 50 from the top. Width and height must be above zero, which DrawResultImage
    // checks first.
    if (static_cast<long long>(width) * rh < static_cast<long long>(height) * rw) {
        dw = width * rh / height;
        dh = rh;
    } else {
        dw = rw;
        dh = height * rw / width;
    }
    const int left = rect.left + static_cast<int>((rw - dw) / 2);
    const int top = rect.top + static_cast<int>((rh - dh) / 2);
    return CRect(left, top, left + static_cast<int>(dw), top + static_cast<int>(dh));
}

// ---- one channel's view ----

BEGIN_MESSAGE_MAP(CZentrigoExOverview::View, CWnd)
ON_WM_CREATE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CZentrigoExOverview::View::View(int core, unsigned channelBit) : m_nCore(core), m_nChannelBit(channelBit) {}

int CZentrigoExOverview::View::OnCreate(LPCREATESTRUCT cs) {
    if (CWnd::OnCreate(cs) == -1) return -1;
    // The size is a placeholder; OnPaint puts the bar under the picture once it knows how wide
    // that is drawn.
    m_level.Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 1, 1), this, 0);
    // As the LDR indicator shows its level.
    m_level.SetChannelRange(0, 0.0f, 100.0f);
    m_level.m_valueFormat = L"%0.0f %%";
    m_level.m_barColor = 0x0000E0;
    m_level.SetOverrideText(L"");
    m_level.m_stepLookup = true;
    m_level.m_tallLabelFactor = 2.0f;
    return 0;
}

// Not reached by the image-only repaints of RefreshOverview, which ask for no erasing.
BOOL CZentrigoExOverview::View::OnEraseBkgnd(CDC* dc) {
    CRect client;
    GetClientRect(&client);
    dc->FillSolidRect(&client, kWhite);
    return TRUE;
}

void CZentrigoExOverview::View::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    CORE* core = CoreAt(m_nCore);
    bool same = false;
    if (core != nullptr && core->started) {
        const int width = IntOf(core->engine.GetVar(kVarResultSize, 0, VT_I4, 1));
        const int height = IntOf(core->engine.GetVar(kVarResultSize, 0, VT_I4, 2));
        // Compares the engine's present result size with that of the image drawn last; a stopped
        // or missing core never matches.
        same = width == m_header.bmiHeader.biWidth && height == m_header.bmiHeader.biHeight;
    }
    // After a change of size, or when the core has stopped, the old picture is wiped once. The
    // cleared header keeps the next paint from wiping again until another image has been drawn.
    if (!same && m_header.bmiHeader.biWidth != 0) {
        std::memset(&m_header, 0, sizeof m_header);
        dc.FillSolidRect(&client, kWhite);
        m_nFullRepaint = 1;
    }
    const int m = std::min(client.Width() / 30, client.Height() / 30);
    CRect image(client.left + m, client.top + m, client.right - m, client.bottom - m);
    // The picture gets seven eighths of the height inside the margin. In a client of 400 x 300 the
    // margin is 10, the picture ends at 290 - 280 / 8 = 255, and the bar runs from 260 to 290.
    image.bottom = (client.bottom - m) - ((client.bottom - m) - (client.top + m)) / 8;
    // Stored before drawing, because DrawResultImage narrows its rectangle to the part drawn while
    // later repaints need the whole area.
    m_imageArea = image;
    const CRect bar(client.left + m, image.bottom + 5, client.right - m, client.bottom - m);

    DrawResultImage(&dc, image);

    // Centres the bar under the picture at the picture's width: a picture 326 wide in a bar area
    // of 380 starting at 10 gives 10 + 54 / 2 = 37.
    const int left = bar.left + (bar.Width() - image.Width()) / 2;
    const CRect place(left, bar.top, left + image.Width(), bar.bottom);
    if (m_level.GetSafeHwnd() != nullptr) {
        CRect now;
        m_level.GetWindowRect(&now);
        ScreenToClient(&now);
        // Moved only when the place differs; otherwise each paint would ask for another full one.
        // The flag is set after DrawResultImage may have cleared it, so the next tick removes what
        // the bar left at its old place.
        if (now != place) {
            m_level.MoveWindow(&place, TRUE);
            m_nFullRepaint = 1;
        }
    }
    m_nPending = 0;
}

void CZentrigoExOverview::View::DrawResultImage(CDC* dc, CRect& rect) {
    dc->SetStretchBltMode(COLORONCOLOR);
    CORE* core = CoreAt(m_nCore);
    CZtEngineLD* engine = core != nullptr && core->started ? core->engine.GetEngine() : nullptr;
    if (engine != nullptr) {
        // The pointer and size are taken under the lock: a frame may resize the buffer.
        void* handle = engine->LockResult(true, nullptr);
        void* bits = nullptr;
        int width = 0, height = 0;
        const bool ok = engine->GetResultPtr(static_cast<int>(m_nChannelBit), &bits, &width, &height) &&
                        bits != nullptr && width > 0 && height > 0;
        if (ok) {
            // The picture may not fill the area, so what an earlier one left beside it goes on a
            // full repaint; otherwise the new picture simply covers the old.
            if (m_nFullRepaint != 0) dc->FillSolidRect(&rect, kWhite);
            const CRect drawn = FitImage(width, height, rect);
            m_header = {};
            m_header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            m_header.bmiHeader.biWidth = width;
            // A positive height means that the rows are stored bottom-up. At 32 bits a pixel they
            // need no padding.
            m_header.bmiHeader.biHeight = height;
            m_header.bmiHeader.biPlanes = 1;
            m_header.bmiHeader.biBitCount = 32;
            m_header.bmiHeader.biCompression = BI_RGB;
            StretchDIBits(dc->GetSafeHdc(), drawn.left, drawn.top, drawn.Width(), drawn.Height(), 0, 0, width,
                          height, bits, &m_header, DIB_RGB_COLORS, SRCCOPY);
            // Tells OnPaint where the picture really lies, for placing the level bar.
            rect = drawn;
            m_nFullRepaint = 0;
        }
        // Unlocked only after StretchDIBits, which reads straight from the engine's buffer, and on
        // the path without an image too.
        engine->LockResult(false, handle);
        if (ok) return;
    }
    // The rectangle stays whole here, so the level bar takes the full width.
    dc->FillSolidRect(&rect, kNoImage);
    m_nFullRepaint = 1;
}

// ---- the history column ----

BEGIN_MESSAGE_MAP(CZentrigoExOverview::History, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

BOOL CZentrigoExOverview::History::OnEraseBkgnd(CDC* dc) {
    // The gaps between the pictures and the room below them: after a resize the pictures lie
    // elsewhere, and nothing of the old ones may stay there.
    CRect client;
    GetClientRect(&client);
    dc->FillSolidRect(&client, kWhite);
    return TRUE;
}

void CZentrigoExOverview::History::OnPaint() {
    CPaintDC dc(this);
    dc.SetStretchBltMode(COLORONCOLOR);
    CaptureList list;
    CollectCapturedImages(&list);
    CRect client;
    GetClientRect(&client);
    CDC memory;
    if (!memory.CreateCompatibleDC(&dc)) return;
    int y = 0;
    for (const auto& entry : list) {
        // The list runs from the newest capture on, so what no longer fits in the column is the
        // oldest.
        if (y >= client.Height()) break;
        // Selected into the memory DC the bitmap stays alive while it is drawn, even when the
        // engine lets it go meanwhile; a handle already gone does not select and is skipped.
        HGDIOBJ old = memory.SelectObject(entry.second);
        if (old == nullptr) continue;
        BITMAP info{};
        // Without a valid size there is nothing to scale, and a width of 0 would divide by zero
        // below.
        if (GetObject(entry.second, sizeof info, &info) != static_cast<int>(sizeof info) ||
            info.bmWidth <= 0 || info.bmHeight == 0) {
            memory.SelectObject(old);
            continue;
        }
        const int height = std::abs(info.bmHeight);
        // Scaled to the column's width, in 64 bits: 1280 x 960 in a column 195 wide becomes 195 *
        // 960 / 1280 = 146 high, and the next picture starts 151 further down.
        const int drawn = static_cast<int>(static_cast<long long>(client.Width()) * height / info.bmWidth);
        dc.StretchBlt(client.left, client.top + y, client.Width(), drawn, &memory, 0, 0, info.bmWidth, height,
                      SRCCOPY);
        // Takes the engine's bitmap out of the memory DC before the next one is selected, so the
        // DC does not hold on to it.
        memory.SelectObject(old);
        y += drawn + 5;
    }
}
