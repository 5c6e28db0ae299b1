// Windows, classes, messages and queues, timers, painting, menus, scroll bars, metrics and
// message boxes of the designed platform: a real window system without a display.
//
// Thread rule: a window belongs to the thread that created it; its messages, timers and paints
// run there. Every function may be called from any thread. SendMessage to another thread's
// window blocks until that thread serves it from any message loop (GetMessage, PeekMessage,
// a modal loop, or its own waiting SendMessage); it returns 0 when that thread ends. Handles
// are never reused: a destroyed window's handle fails with ERROR_INVALID_WINDOW_HANDLE.
#pragma once

#include "gdi/logfont.h"
#include "gdi/wingdi.h"
#include "win/types.h"

// The callback types below are plain function pointers, so a lambda that captures cannot be
// passed. State has to travel through the LPARAM of an enumeration or through data kept with the
// window.
ZT_DECLARE_HANDLE(HHOOK);
using LPINT = int*;
using PDWORD_PTR = DWORD_PTR*;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);
using HOOKPROC = LRESULT (*)(int, WPARAM, LPARAM);

constexpr DWORD ERROR_TLW_WITH_WSCHILD = 1406;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_WINDOW_OF_OTHER_THREAD = 1408;
constexpr DWORD ERROR_NO_TIMER_RESOURCES = 1405;
constexpr DWORD ERROR_MESSAGE_SYNC_ONLY = 1159;

// Messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SYSCOLORCHANGE 0x0015
#define WM_SHOWWINDOW 0x0018
#define WM_SETTINGCHANGE 0x001A
#define WM_ACTIVATEAPP 0x001C
#define WM_CANCELMODE 0x001F
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_GETMINMAXINFO 0x0024
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
// Both messages carry a WINDOWPOS in lParam. By the Win32 convention a handler may still edit it
// during WM_WINDOWPOSCHANGING, while WM_WINDOWPOSCHANGED only reports what was applied.
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NOTIFY 0x004E
#define WM_CONTEXTMENU 0x007B
#define WM_STYLECHANGING 0x007C
#define WM_STYLECHANGED 0x007D
#define WM_DISPLAYCHANGE 0x007E
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
// WM_SETICON/WM_GETICON: which of a window's two icons.
#define ICON_SMALL 0
#define ICON_BIG 1
// The numbers do not give the order of delivery: in Win32 WM_NCCREATE comes before WM_CREATE, and
// WM_NCDESTROY comes after WM_DESTROY. Data attached to a window is therefore freed in
// WM_NCDESTROY, when no later message can need it.
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
#define WM_GETDLGCODE 0x0087
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
// The same bit as DLGC_WANTALLKEYS, so the dialog manager cannot tell the two answers apart.
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000
// WM_USER is defined further down, which works because a macro is expanded where it is used. The
// value is 0x0400, a number other window classes may use for something else, so it only makes
// sense sent to a dialog.
#define DM_GETDEFID (WM_USER + 0)
// Marks the high word of the DM_GETDEFID answer, with the button's id in the low word: 0x534B0001
// says that the default button is IDOK. Without the mark, an answer of 0 from a window that
// ignores the message could pass for an id.
#define DC_HASDEFID 0x534B
// The mouse over a window's frame: HT* of the point in wParam, the screen point in lParam.
#define WM_NCMOUSEMOVE 0x00A0
// The button messages from here to 0x00A9 keep the order of the client ones, each 0x0160 lower:
// WM_LBUTTONDOWN 0x0201 matches 0x00A1, and WM_MBUTTONDBLCLK 0x0209 matches 0x00A9. Keep the
// offset when adding one.
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_NCLBUTTONUP 0x00A2
#define WM_NCLBUTTONDBLCLK 0x00A3
#define WM_NCRBUTTONDOWN 0x00A4
#define WM_NCRBUTTONUP 0x00A5
#define WM_NCRBUTTONDBLCLK 0x00A6
#define WM_NCMBUTTONDOWN 0x00A7
#define WM_NCMBUTTONUP 0x00A8
#define WM_NCMBUTTONDBLCLK 0x00A9
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_INITMENU 0x0116
#define WM_INITMENUPOPUP 0x0117
#define WM_MENUSELECT 0x011F
#define WM_ENTERIDLE 0x0121
// WM_MOUSEFIRST to WM_MOUSELAST is a range for the message filters of PeekMessage and GetMessage.
// It takes in both wheel messages, but not WM_MOUSELEAVE (0x02A3) or the frame's WM_NC mouse
// messages (0x00A0 to 0x00A9), which have to be fetched separately.
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSEWHEEL 0x020A
#define WM_MOUSEHWHEEL 0x020E
#define WM_MOUSELAST 0x020E
#define WM_MOUSELEAVE 0x02A3
// As a filter range this covers the WM_SYSKEY messages and the characters as well, and stops short
// of WM_INITDIALOG at 0x0110.
#define WM_KEYFIRST 0x0100
#define WM_KEYLAST 0x0109
#define WM_PARENTNOTIFY 0x0210
#define WM_ENTERMENULOOP 0x0211
#define WM_EXITMENULOOP 0x0212
#define WM_CAPTURECHANGED 0x0215
#define WM_ENTERSIZEMOVE 0x0231
#define WM_EXITSIZEMOVE 0x0232
#define WM_POWERBROADCAST 0x0218
// Numbers from here up to 0x7FFF belong to the window class that defines them, so the same number
// can mean different things to two windows. WM_APP starts the range for the program's own
// messages; a message shared between programs takes its number from RegisterWindowMessageW.
#define WM_USER 0x0400
#define WM_APP 0x8000

// Window styles.
#define WS_OVERLAPPED 0x00000000u
// WS_OVERLAPPED has no bit of its own, so a window is overlapped when neither this bit nor
// WS_CHILD is set. This is also the sign bit: a popup's style read as a LONG, as from
// GetWindowLongW, is negative.
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_MINIMIZE 0x20000000u
#define WS_VISIBLE 0x10000000u
#define WS_DISABLED 0x08000000u
#define WS_CLIPSIBLINGS 0x04000000u
#define WS_CLIPCHILDREN 0x02000000u
#define WS_MAXIMIZE 0x01000000u
// Two bits, WS_BORDER and WS_DLGFRAME together. Test with (style & WS_CAPTION) == WS_CAPTION,
// because a window with only a border also gives a non-zero result for the plain mask.
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_DLGFRAME 0x00400000u
#define WS_VSCROLL 0x00200000u
#define WS_HSCROLL 0x00100000u
#define WS_SYSMENU 0x00080000u
#define WS_THICKFRAME 0x00040000u
#define WS_GROUP 0x00020000u
#define WS_TABSTOP 0x00010000u
// Shares its bit with WS_GROUP, as WS_MAXIMIZEBOX does with WS_TABSTOP. The box meaning is for
// windows with a caption, the other for controls in a dialog, so check which kind of window it is
// before reading these bits.
#define WS_MINIMIZEBOX 0x00020000u
#define WS_MAXIMIZEBOX 0x00010000u
#define WS_SIZEBOX WS_THICKFRAME
#define WS_CHILDWINDOW WS_CHILD
// Works out to 0x00CF0000. WS_VISIBLE is not part of it, so a window created with this style alone
// stays hidden until it is shown.
#define WS_OVERLAPPEDWINDOW                                                                                  \
    (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)
#define WS_EX_DLGMODALFRAME 0x00000001u
#define WS_EX_NOPARENTNOTIFY 0x00000004u
#define WS_EX_TOPMOST 0x00000008u
#define WS_EX_TRANSPARENT 0x00000020u
#define WS_EX_TOOLWINDOW 0x00000080u
#define WS_EX_WINDOWEDGE 0x00000100u
#define WS_EX_CLIENTEDGE 0x00000200u
#define WS_EX_CONTROLPARENT 0x00010000u
#define WS_EX_STATICEDGE 0x00020000u
#define WS_EX_APPWINDOW 0x00040000u
#define WS_EX_OVERLAPPEDWINDOW (WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE)

// Class styles.
#define CS_VREDRAW 0x0001u
#define CS_HREDRAW 0x0002u
// Without this style the second press of a double click arrives as another plain button-down
// message.
#define CS_DBLCLKS 0x0008u
#define CS_OWNDC 0x0020u
#define CS_CLASSDC 0x0040u
#define CS_PARENTDC 0x0080u
#define CS_NOCLOSE 0x0200u
#define CS_SAVEBITS 0x0800u
#define CS_GLOBALCLASS 0x4000u

// The smallest int, so it cannot be mistaken for a sensible coordinate, not even a negative one.
// The literal is unsigned because it does not fit an int, hence the cast.
#define CW_USEDEFAULT (static_cast<int>(0x80000000))
#define HWND_TOP (reinterpret_cast<HWND>(0))
// These handles are markers and name no window. HWND_TOP to HWND_NOTOPMOST go in the insertAfter
// argument of SetWindowPos, HWND_MESSAGE stands in for a parent, and HWND_BROADCAST for a
// message's target. HWND_TOP equals a null handle.
#define HWND_BOTTOM (reinterpret_cast<HWND>(1))
#define HWND_TOPMOST (reinterpret_cast<HWND>(-1))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(-2))
#define HWND_MESSAGE (reinterpret_cast<HWND>(-3))
#define HWND_BROADCAST (reinterpret_cast<HWND>(0xFFFF))
// Carries a 16-bit number in a string pointer: 0xC001 becomes the address 0xC001. Code that
// receives such a pointer must check for a value below 0x10000 before reading it as text. The WORD
// cast drops higher bits, so 0x12345 becomes 0x2345.
#define MAKEINTATOM(i) (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEW

// Window longs.
#define GWL_WNDPROC (-4)
// Negative indexes name the system's own fields; indexes from 0 up address the cbWndExtra bytes of
// the class. Use the Ptr functions for pointers and handles, since a LONG holds 32 bits and would
// cut off a 64-bit address.
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWL_ID (-12)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define GWLP_USERDATA (-21)
// Class indexes reuse the numbers of window indexes: -12 is GCLP_HCURSOR here and GWLP_ID for a
// window. Both are plain ints, so the compiler does not notice one passed to the wrong function.
#define GCLP_HBRBACKGROUND (-10)
#define GCLP_HCURSOR (-12)
#define GCLP_HICON (-14)
#define GCL_STYLE (-26)
#define GCLP_HICONSM (-34)

// GetWindow, GetAncestor.
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
// GA_PARENT follows parents only. In Win32 GetParent differs for a top-level popup, where it gives
// the owner.
#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3

// ShowWindow.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
// The commands are a list, not bits: SW_SHOW is 5, but it is not SW_SHOWNORMAL combined with
// SW_SHOWNOACTIVATE.
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10
// The wParam of WM_SIZE. These differ from the ShowWindow commands: maximized is 2 here, while
// SW_SHOWMAXIMIZED is 3 and 2 there means minimized.
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2
#define WPF_SETMINPOSITION 0x0001u
#define WPF_RESTORETOMAXIMIZED 0x0002u

// SetWindowPos.
#define SWP_NOSIZE 0x0001u
// Most of these flags switch something off, so passing 0 moves, sizes, reorders and activates at
// once. To apply only a changed frame style, combine SWP_FRAMECHANGED with NOSIZE, NOMOVE,
// NOZORDER and NOACTIVATE, which gives 0x0037.
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_NOREDRAW 0x0008u
#define SWP_NOACTIVATE 0x0010u
#define SWP_FRAMECHANGED 0x0020u
#define SWP_DRAWFRAME SWP_FRAMECHANGED
#define SWP_SHOWWINDOW 0x0040u
#define SWP_HIDEWINDOW 0x0080u
#define SWP_NOCOPYBITS 0x0100u
#define SWP_NOOWNERZORDER 0x0200u
#define SWP_NOSENDCHANGING 0x0400u

// Message retrieval and waiting.
#define PM_NOREMOVE 0x0000u
// PM_NOREMOVE is 0, so a peek without this bit leaves the message queued, and a loop that only
// peeks meets the same one again.
#define PM_REMOVE 0x0001u
#define PM_NOYIELD 0x0002u
#define QS_KEY 0x0001u
#define QS_MOUSEMOVE 0x0002u
#define QS_MOUSEBUTTON 0x0004u
#define QS_POSTMESSAGE 0x0008u
#define QS_TIMER 0x0010u
#define QS_PAINT 0x0020u
#define QS_SENDMESSAGE 0x0040u
#define QS_HOTKEY 0x0080u
#define QS_ALLPOSTMESSAGE 0x0100u
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY)
// This is 0x00BF and QS_ALLINPUT is 0x00FF; the difference is QS_SENDMESSAGE. A wait that must
// also wake for messages sent from other threads needs QS_ALLINPUT. QS_ALLPOSTMESSAGE is in
// neither.
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
#define QS_ALLINPUT (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY | QS_SENDMESSAGE)
#define SMTO_NORMAL 0x0000u
#define SMTO_BLOCK 0x0001u
#define SMTO_ABORTIFHUNG 0x0002u
#define USER_TIMER_MINIMUM 0x0000000Au

// Painting.
#define RDW_INVALIDATE 0x0001u
#define RDW_INTERNALPAINT 0x0002u
// Has an effect only together with RDW_INVALIDATE. Several flags come in opposing pairs (ERASE and
// NOERASE, FRAME and NOFRAME), and passing neither of a pair leaves that state as it was.
#define RDW_ERASE 0x0004u
#define RDW_VALIDATE 0x0008u
#define RDW_NOINTERNALPAINT 0x0010u
#define RDW_NOERASE 0x0020u
#define RDW_NOCHILDREN 0x0040u
#define RDW_ALLCHILDREN 0x0080u
// Invalidating alone only marks an area for a later WM_PAINT; with this flag the window procedure
// paints before RedrawWindow returns, so the caller must be ready for that reentry.
#define RDW_UPDATENOW 0x0100u
#define RDW_ERASENOW 0x0200u
#define RDW_FRAME 0x0400u
#define RDW_NOFRAME 0x0800u

// Activation, hit tests, mouse and keys.
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2
#define MA_ACTIVATE 1
// The EAT variants also discard the press that caused the question, so the window never sees the
// button message. The other two let it through.
#define MA_ACTIVATEANDEAT 2
#define MA_NOACTIVATE 3
#define MA_NOACTIVATEANDEAT 4
#define HTERROR (-2)
// An answer to WM_NCHITTEST that lets the search go on to the windows beneath, which in Win32
// means those of the same thread.
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTHSCROLL 6
#define HTVSCROLL 7
#define HTBORDER 18
#define MK_LBUTTON 0x0001u
#define MK_RBUTTON 0x0002u
#define MK_SHIFT 0x0004u
#define MK_CONTROL 0x0008u
#define MK_MBUTTON 0x0010u
#define WHEEL_DELTA 120
// The cast to short keeps the sign: a high word of 0xFF88 is -120, one step back. Without it the
// value would read as 65416. Deltas smaller than WHEEL_DELTA are possible, so add them up before
// dividing.
#define GET_WHEEL_DELTA_WPARAM(w) (static_cast<short>(HIWORD(w)))
#define GET_KEYSTATE_WPARAM(w) (LOWORD(w))
// Letters and digits need no names here, as their codes equal the ASCII characters '0' to '9' and
// 'A' to 'Z'. Lower-case letters do not work: 'p' is 0x70, which is VK_F1.
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_APPS 0x5D
// The other digits follow in order, so the 5 on the number pad is VK_NUMPAD0 + 5, or 0x65.
#define VK_NUMPAD0 0x60
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
// Function keys are consecutive, so those without a name are reached by counting: F5 is VK_F1 + 4,
// or 0x74.
#define VK_F1 0x70
#define VK_F4 0x73
#define VK_F10 0x79
#define VK_F12 0x7B
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
#define VK_RMENU 0xA5
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE
#define VK_OEM_102 0xE2
#define VK_PACKET 0xE7
// In Win32 the low four bits of WM_SYSCOMMAND's wParam are used internally. Mask them before
// comparing: 0xF012 & 0xFFF0 gives SC_MOVE, while a direct comparison would miss it.
#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_RESTORE 0xF120

// Scroll bars.
#define SB_HORZ 0
#define SB_VERT 1
#define SB_CTL 2
#define SB_BOTH 3
// Vertical and horizontal names share their numbers; whether WM_VSCROLL or WM_HSCROLL arrived
// tells them apart. The same small numbers also name bars above, so a request code is never a
// valid substitute for a bar.
#define SB_LINEUP 0
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
// The position that comes with this request has only 16 bits. For a range beyond 65535, read
// nTrackPos through GetScrollInfo with SIF_TRACKPOS.
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_LEFT 6
#define SB_BOTTOM 7
#define SB_RIGHT 7
#define SB_ENDSCROLL 8
#define SIF_RANGE 0x0001u
#define SIF_PAGE 0x0002u
#define SIF_POS 0x0004u
#define SIF_DISABLENOSCROLL 0x0008u
#define SIF_TRACKPOS 0x0010u
// Comes to 0x0017. SIF_DISABLENOSCROLL is left out because it names no field; it changes what
// happens to a bar that has nothing to scroll.
#define SIF_ALL (SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS)
#define ESB_ENABLE_BOTH 0x0000u
#define ESB_DISABLE_BOTH 0x0003u

// Menus.
#define MF_INSERT 0x0000u
// Several operation flags share a value with an item flag: MF_CHANGE with MF_HILITE, MF_APPEND
// with MF_OWNERDRAW, MF_REMOVE with MF_DEFAULT. Passing MF_APPEND to AppendMenuW would therefore
// read as owner-drawn.
#define MF_CHANGE 0x0080u
#define MF_APPEND 0x0100u
#define MF_DELETE 0x0200u
#define MF_REMOVE 0x1000u
#define MF_BYCOMMAND 0x0000u
// MF_BYCOMMAND is 0, so leaving this bit out makes the number a command id. Position 0 without it
// means the item with id 0.
#define MF_BYPOSITION 0x0400u
#define MF_SEPARATOR 0x0800u
// Zero, like MF_UNCHECKED and MF_STRING, so it cannot be tested with a mask. An item is enabled
// when both MF_GRAYED and MF_DISABLED are absent.
#define MF_ENABLED 0x0000u
#define MF_GRAYED 0x0001u
#define MF_DISABLED 0x0002u
#define MF_UNCHECKED 0x0000u
#define MF_CHECKED 0x0008u
#define MF_STRING 0x0000u
#define MF_BITMAP 0x0004u
#define MF_OWNERDRAW 0x0100u
#define MF_POPUP 0x0010u
#define MF_MENUBARBREAK 0x0020u
#define MF_MENUBREAK 0x0040u
#define MF_HILITE 0x0080u
#define MF_DEFAULT 0x1000u
#define TPM_LEFTBUTTON 0x0000u
#define TPM_RIGHTBUTTON 0x0002u
#define TPM_LEFTALIGN 0x0000u
#define TPM_CENTERALIGN 0x0004u
#define TPM_RIGHTALIGN 0x0008u
#define TPM_TOPALIGN 0x0000u
#define TPM_VCENTERALIGN 0x0010u
#define TPM_BOTTOMALIGN 0x0020u
#define TPM_NONOTIFY 0x0080u
#define TPM_RETURNCMD 0x0100u

// Message boxes.
#define MB_OK 0x0000u
#define MB_OKCANCEL 0x0001u
#define MB_ABORTRETRYIGNORE 0x0002u
#define MB_YESNOCANCEL 0x0003u
#define MB_YESNO 0x0004u
#define MB_RETRYCANCEL 0x0005u
#define MB_CANCELTRYCONTINUE 0x0006u
// The button sets are numbers, not bits: MB_RETRYCANCEL (5) contains the bits of MB_YESNO (4) and
// MB_OKCANCEL (1). Mask with this first, then compare for equality.
#define MB_TYPEMASK 0x000Fu
#define MB_ICONHAND 0x0010u
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x0020u
// Equals MB_ICONHAND and MB_ICONQUESTION combined, so the icon too must be compared as a whole,
// after masking with 0x00F0.
#define MB_ICONEXCLAMATION 0x0030u
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x0040u
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x0000u
#define MB_DEFBUTTON2 0x0100u
#define MB_DEFBUTTON3 0x0200u
// The masked value shifted right by 8 is the button's index from 0: MB_DEFBUTTON3 gives 2.
#define MB_DEFMASK 0x0F00u
#define MB_APPLMODAL 0x0000u
#define MB_SYSTEMMODAL 0x1000u
#define MB_TASKMODAL 0x2000u
#define MB_SETFOREGROUND 0x00010000u
#define MB_TOPMOST 0x00040000u
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDTRYAGAIN 10
#define IDCONTINUE 11

// System metrics and parameters.
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXFIXEDFRAME SM_CXDLGFRAME
#define SM_CYFIXEDFRAME SM_CYDLGFRAME
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CXMIN 28
#define SM_CYMIN 29
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXSIZEFRAME SM_CXFRAME
#define SM_CYSIZEFRAME SM_CYFRAME
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CYSMCAPTION 51
#define SM_CXMAXIMIZED 61
#define SM_CYMAXIMIZED 62
#define SM_CXDRAG 68
#define SM_CYDRAG 69
// In Win32 the origin of the virtual screen can be negative, when a monitor stands left of or
// above the primary one. Do not use 0 as a lower limit for screen positions.
#define SM_XVIRTUALSCREEN 76
#define SM_YVIRTUALSCREEN 77
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
#define SM_CMONITORS 80
#define SM_CXPADDEDBORDER 92
// The SPI action decides what the untyped value pointer must point to: a LOGFONTW here, a
// NONCLIENTMETRICSW for SPI_GETNONCLIENTMETRICS and a RECT for SPI_GETWORKAREA. The compiler
// cannot catch a wrong pairing.
#define SPI_GETICONTITLELOGFONT 0x001Fu
#define SPI_GETNONCLIENTMETRICS 0x0029u
#define SPI_GETWORKAREA 0x0030u

struct POINTL {
    LONG x;
    LONG y;
};
struct MSG {
    // Null for a message posted to the thread with PostThreadMessage. No window procedure receives
    // such a message, so the loop has to handle it itself.
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
using LPMSG = MSG*;
using PMSG = MSG*;

struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    // Besides a real brush, Win32 accepts a system colour index plus 1 cast to HBRUSH. The 1 keeps
    // colour 0 apart from null, which means no background brush.
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
};
struct WNDCLASSEXW {
    // Must hold the size of the structure before the call, as with the other cbSize and length
    // fields in this header; WNDCLASSW has no such field and no small icon.
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
};
using WNDCLASS = WNDCLASSW;
using WNDCLASSEX = WNDCLASSEXW;

// The members run opposite to the arguments of CreateWindowExW: height before width, y before x.
// Fill them by name, not by position.
struct CREATESTRUCTW {
    // The last argument of CreateWindowExW. A window procedure usually picks it up in WM_NCCREATE
    // and stores it under GWLP_USERDATA, so that later messages find their object.
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};
using CREATESTRUCT = CREATESTRUCTW;
using LPCREATESTRUCT = CREATESTRUCTW*;

struct WINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x;
    int y;
    int cx;
    int cy;
    UINT flags;
};
using LPWINDOWPOS = WINDOWPOS*;

struct WINDOWPLACEMENT {
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    // The place of the restored window, kept even while it is minimized or maximized, which makes
    // it the rectangle to save between runs.
    RECT rcNormalPosition;
};
using LPWINDOWPLACEMENT = WINDOWPLACEMENT*;

struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

// Does not say which style changed; the wParam of WM_STYLECHANGING and WM_STYLECHANGED does, with
// GWL_STYLE or GWL_EXSTYLE.
struct STYLESTRUCT {
    DWORD styleOld;
    DWORD styleNew;
};
using LPSTYLESTRUCT = STYLESTRUCT*;

struct PAINTSTRUCT {
    HDC hdc;
    // Non-zero when the background was not erased and the painting code has to do it.
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
using LPPAINTSTRUCT = PAINTSTRUCT*;

struct SCROLLINFO {
    UINT cbSize;
    UINT fMask;
    int nMin;
    int nMax;
    // The page shortens the reach of the thumb: the highest position is nMax - nPage + 1. With a
    // range of 0 to 99 and a page of 10, that is 90. nMax itself is included in the range.
    UINT nPage;
    int nPos;
    int nTrackPos;
};
using LPSCROLLINFO = SCROLLINFO*;
using LPCSCROLLINFO = const SCROLLINFO*;

struct NONCLIENTMETRICSW {
    UINT cbSize;
    int iBorderWidth;
    int iScrollWidth;
    int iScrollHeight;
    int iCaptionWidth;
    int iCaptionHeight;
    LOGFONTW lfCaptionFont;
    int iSmCaptionWidth;
    int iSmCaptionHeight;
    LOGFONTW lfSmCaptionFont;
    int iMenuWidth;
    int iMenuHeight;
    LOGFONTW lfMenuFont;
    LOGFONTW lfStatusFont;
    LOGFONTW lfMessageFont;
    int iPaddedBorderWidth;
};
using NONCLIENTMETRICS = NONCLIENTMETRICSW;

// Power notifications (WM_POWERBROADCAST): a changed setting, named by its GUID.
#define PBT_POWERSETTINGCHANGE 0x8013
struct POWERBROADCAST_SETTING {
    GUID PowerSetting;
    DWORD DataLength;
    // First byte of a payload DataLength bytes long. It starts at offset 20, and padding makes the
    // structure 24 bytes, so compute sizes from the offset of Data and not from sizeof.
    UCHAR Data[1];
};
// {02731015-4510-4526-99E6-E5A17EBD1AEA}
inline constexpr GUID GUID_MONITOR_POWER_ON{
    0x02731015, 0x4510, 0x4526, {0x99, 0xE6, 0xE5, 0xA1, 0x7E, 0xBD, 0x1A, 0xEA}};
// {6FE69556-704A-47A0-8F24-C28D936FDA47}
inline constexpr GUID GUID_CONSOLE_DISPLAY_STATE{
    0x6FE69556, 0x704A, 0x47A0, {0x8F, 0x24, 0xC2, 0x8D, 0x93, 0x6F, 0xDA, 0x47}};
// {2B84C20E-AD23-4DDF-93DB-05FFBD7EFCA5}
inline constexpr GUID GUID_SESSION_DISPLAY_STATUS{
    0x2B84C20E, 0xAD23, 0x4DDF, {0x93, 0xDB, 0x05, 0xFF, 0xBD, 0x7E, 0xFC, 0xA5}};

// Classes and windows.
ATOM RegisterClassW(const WNDCLASSW* wc);
ATOM RegisterClassExW(const WNDCLASSEXW* wc);
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, WNDCLASSW* wc);
BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, WNDCLASSEXW* wc);
int GetClassNameW(HWND window, LPWSTR name, int size);
ULONG_PTR GetClassLongPtrW(HWND window, int index);
// The window procedure already runs inside this call, for WM_NCCREATE and WM_CREATE, before the
// caller has the handle. For a child window the menu argument carries the control's id instead of
// a menu.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
inline HWND CreateWindowW(LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                          int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    return CreateWindowExW(0, className, windowName, style, x, y, width, height, parent, menu, instance,
                           param);
}
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);

// Device notifications (filters in dbt.h). Registration for a window gives a handle and nothing
// else: no device arrives or leaves here, so WM_DEVICECHANGE is never sent. C linkage, so that
// GetProcAddress on GetModuleHandleW(L"user32") finds them by name.
#define DEVICE_NOTIFY_WINDOW_HANDLE 0x00000000u
using HDEVNOTIFY = void*;
extern "C" HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, LPVOID filter, DWORD flags);
extern "C" BOOL UnregisterDeviceNotification(HDEVNOTIFY handle);
#define RegisterDeviceNotification RegisterDeviceNotificationW
HWND GetDesktopWindow();
DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);

// Tree and geometry.
HWND GetParent(HWND window);
HWND SetParent(HWND child, HWND newParent);
HWND GetAncestor(HWND window, UINT flags);
HWND GetWindow(HWND window, UINT relation);
HWND GetTopWindow(HWND window);
BOOL IsChild(HWND parent, HWND window);
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param);
BOOL EnumWindows(WNDENUMPROC proc, LPARAM param);
BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM param);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND window);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL BringWindowToTop(HWND window);
BOOL GetClientRect(HWND window, LPRECT rect);
BOOL GetWindowRect(HWND window, LPRECT rect);
BOOL ClientToScreen(HWND window, LPPOINT point);
BOOL ScreenToClient(HWND window, LPPOINT point);
// A null handle stands for the screen. A RECT can be converted as two points by passing its
// address with a count of 2.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
HWND WindowFromPoint(POINT point);
HWND ChildWindowFromPoint(HWND parent, POINT point);
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
LONG GetWindowLongW(HWND window, int index);
LONG SetWindowLongW(HWND window, int index, LONG value);
LONG_PTR GetWindowLongPtrW(HWND window, int index);
// Returns the previous value, so 0 may mean failure or simply that 0 was stored. In Win32 the
// caller clears the last error first and checks it afterwards to tell them apart.
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
// The result says whether the window was visible before, not whether the call worked.
BOOL ShowWindow(HWND window, int command);
BOOL IsWindowVisible(HWND window);
BOOL IsIconic(HWND window);
BOOL IsZoomed(HWND window);
BOOL SetWindowTextW(HWND window, LPCWSTR text);
int GetWindowTextW(HWND window, LPWSTR text, int size);
int GetWindowTextLengthW(HWND window);
BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement);
BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
HWND SetFocus(HWND window);
HWND GetFocus();
HWND SetActiveWindow(HWND window);
HWND GetActiveWindow();
HWND GetForegroundWindow();
BOOL SetForegroundWindow(HWND window);
// While captured, the pointer may lie outside the window, so client coordinates can be negative.
// Read them from lParam as signed 16-bit values.
HWND SetCapture(HWND window);
HWND GetCapture();
BOOL ReleaseCapture();
BOOL GetCursorPos(LPPOINT point);
// Leave tracking: WM_MOUSELEAVE is posted once when the pointer leaves the window (for another
// window or none of the program's), or at once when it is not over the window now.
#define TME_LEAVE 0x00000002u
#define TME_CANCEL 0x80000000u
struct TRACKMOUSEEVENT {
    DWORD cbSize;
    DWORD dwFlags;
    HWND hwndTrack;
    DWORD dwHoverTime;
};
// One request yields one WM_MOUSELEAVE, so a window that wants the next one asks again when the
// mouse returns, usually at its first WM_MOUSEMOVE.
BOOL TrackMouseEvent(TRACKMOUSEEVENT* track);
BOOL SetCursorPos(int x, int y);
// The high bit means the key is down, which makes the SHORT negative; the low bit is the toggle
// state of keys such as VK_CAPITAL. Test with < 0, not with != 0.
SHORT GetKeyState(int key);
SHORT GetAsyncKeyState(int key);

// Scroll bars (state only).
int SetScrollInfo(HWND window, int bar, LPCSCROLLINFO info, BOOL redraw);
BOOL GetScrollInfo(HWND window, int bar, LPSCROLLINFO info);
int SetScrollPos(HWND window, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND window, int bar);
BOOL SetScrollRange(HWND window, int bar, int minPos, int maxPos, BOOL redraw);
BOOL GetScrollRange(HWND window, int bar, LPINT minPos, LPINT maxPos);
BOOL ShowScrollBar(HWND window, int bar, BOOL show);
BOOL EnableScrollBar(HWND window, UINT bar, UINT arrows);

// Thread hooks: WH_CBT with HCBT_CREATEWND, called before a window of the thread gets its first
// message (wParam the window, lParam a CBT_CREATEWNDW); a non-zero answer refuses the window.
#define WH_CBT 5
#define HCBT_CREATEWND 3
struct CBT_CREATEWNDW {
    CREATESTRUCTW* lpcs;
    HWND hwndInsertAfter;
};
// WH_MSGFILTER: each message a modal loop of the window system takes (code MSGF_DIALOGBOX) goes
// first to the thread's filter (lParam the MSG); a non-zero answer means it was handled.
#define WH_MSGFILTER (-1)
#define MSGF_DIALOGBOX 0
HHOOK SetWindowsHookExW(int type, HOOKPROC proc, HINSTANCE instance, DWORD threadId);
BOOL UnhookWindowsHookEx(HHOOK hook);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
// Non-zero means the filter dealt with the message, and the loop must not dispatch it again.
BOOL CallMsgFilterW(LPMSG msg, int code);

// The dialog manager: Tab and Shift+Tab through the controls with WS_TABSTOP, the arrow keys
// within a group (WS_GROUP starts one), Enter the default button (DM_GETDEFID) or the focused
// push button, Escape IDCANCEL; each control says by WM_GETDLGCODE which keys it keeps. Any other
// message of the dialog's windows is translated and dispatched. False for other windows'.
BOOL IsDialogMessageW(HWND dialog, LPMSG msg);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);

// Messages.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The return value only tells success from failure or timeout; the window's own answer is stored
// through result.
LRESULT SendMessageTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                           UINT timeoutMs, PDWORD_PTR result);
// Returns before the message is handled, so lParam must not point to a local variable of the
// caller, which may be gone by then.
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// Unlike GetMessage, this reports WM_QUIT as an ordinary message with a non-zero result. A loop
// built on it has to compare msg->message with WM_QUIT itself.
BOOL PeekMessage(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
// 0 for WM_QUIT, -1 on a bad window handle.
BOOL GetMessage(LPMSG msg, HWND window, UINT filterMin, UINT filterMax);
BOOL WaitMessage();
// Posts the character message for a key and leaves msg itself unchanged. It belongs before
// DispatchMessage, otherwise edit fields get keys but no text.
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
void PostQuitMessage(int exitCode);
UINT RegisterWindowMessageW(LPCWSTR name);
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Used to reach the procedure that a subclass replaced: keep the old GWLP_WNDPROC value and pass
// on through it whatever the new procedure does not handle.
LRESULT CallWindowProc(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL InSendMessage();
DWORD GetQueueStatus(UINT flags);
// With count handles, a result of WAIT_OBJECT_0 + count means that messages are waiting; lower
// ones name the signalled handle.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask);
DWORD GetMessageTime();

// Timers.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND window, UINT_PTR id);

// Painting.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND window, const RECT* rect);
BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL erase);
BOOL RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags);
BOOL UpdateWindow(HWND window);
// Validates the update area, which is what stops further WM_PAINT messages. A handler that skips
// it without validating is asked to paint again and again. Each call needs its EndPaint.
HDC BeginPaint(HWND window, LPPAINTSTRUCT paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
HDC GetDC(HWND window);
HDC GetWindowDC(HWND window);
// Pairs with GetDC and GetWindowDC; a context from BeginPaint goes back through EndPaint instead.
int ReleaseDC(HWND window, HDC dc);

// Menus.
HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCWSTR text);
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text);
BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text);
// In Win32 this only detaches a submenu, which the caller then still owns, while DeleteMenu
// destroys it along with the item.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
int GetMenuItemCount(HMENU menu);
// An item that opens a submenu has no command id and gives 0xFFFFFFFF, that is -1 as a UINT.
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuStringW(HMENU menu, UINT item, LPWSTR text, int size, UINT flags);
HMENU GetMenu(HWND window);
BOOL SetMenu(HWND window, HMENU menu);
BOOL DrawMenuBar(HWND window);
// Asks the responder which item to choose (after WM_INITMENUPOPUP to the owner, unless
// TPM_NONOTIFY), showing the menu at the point where a framework draws menus; posts WM_COMMAND
// with it to the owner, or returns it with TPM_RETURNCMD. 0 when nothing was chosen.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);

// Message boxes: a modal loop on the calling thread that asks the responder for the button.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// Metrics and colours (GetSysColor and GetSysColorBrush are in gdi/wingdi.h).
int GetSystemMetrics(int index);
UINT GetDoubleClickTime();
BOOL SystemParametersInfoW(UINT action, UINT param, PVOID value, UINT winIni);

// These macros replace the bare name wherever it appears after this header, including a class's
// own method called GetClassName or MessageBox. Declaration and use must both see the header, or
// the names no longer match.
#define SetWindowsHookEx SetWindowsHookExW
#define CallMsgFilter CallMsgFilterW
#define IsDialogMessage IsDialogMessageW
#define RegisterClass RegisterClassW
#define RegisterClassEx RegisterClassExW
#define UnregisterClass UnregisterClassW
#define GetClassInfo GetClassInfoW
#define GetClassInfoEx GetClassInfoExW
#define GetClassName GetClassNameW
#define GetClassLongPtr GetClassLongPtrW
#define CreateWindowEx CreateWindowExW
#define CreateWindow CreateWindowW
#define GetWindowLong GetWindowLongW
#define SetWindowLong SetWindowLongW
#define GetWindowLongPtr GetWindowLongPtrW
#define SetWindowLongPtr SetWindowLongPtrW
#define SetWindowText SetWindowTextW
#define GetWindowText GetWindowTextW
#define GetWindowTextLength GetWindowTextLengthW
#define RegisterWindowMessage RegisterWindowMessageW
#define AppendMenu AppendMenuW
#define InsertMenu InsertMenuW
#define ModifyMenu ModifyMenuW
#define GetMenuString GetMenuStringW
#define MessageBox MessageBoxW
#define SystemParametersInfo SystemParametersInfoW
