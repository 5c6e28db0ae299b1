// The X11 backend of the real display, over xcb; pictures go through MIT-SHM where the server
// has it, else as plain image requests cut to the server's request size. The only file that
// speaks X.
#include "display.h"

#include "win/thread.h"

#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>
#include <xkbcommon/xkbcommon.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zt::user::display {

namespace {

// Takes each wchar_t as one whole code point and writes it in one to four bytes. U+20AC goes
// through the three-byte branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC.
std::string Utf8(const std::wstring& s) {
    std::string out;
    for (wchar_t wc : s) {
        const auto c = std::uint32_t(wc);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The character a keysym types, as the server's keysyms stand for them; Delete, though a
// character to X, types none.
std::uint32_t CharacterOf(std::uint32_t keysym) {
    // xkb_keysym_to_utf32 gives 0 for keys that stand for no character, such as the arrows, so 0
    // means "types nothing" in either case.
    const std::uint32_t c = xkb_keysym_to_utf32(keysym);
    return c == 0x7F ? 0 : c;
}

// The range runs from KP_Space to KP_Equal. KP_7 (0xFFB7) lies inside it, and F1 (0xFFBE) is the
// first keysym after it.
bool IsKeypad(std::uint32_t keysym) {
    return keysym >= 0xFF80 && keysym <= 0xFFBD;
}

// The server's atom for name, made when it has none yet unless onlyIfExists (then XCB_ATOM_NONE).
xcb_atom_t InternAtom(xcb_connection_t* c, const char* name, bool onlyIfExists) {
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, onlyIfExists ? 1 : 0, std::uint16_t(std::strlen(name)), name), nullptr);
    // The reply is null when the request failed or the connection broke, and the result is then
    // the same XCB_ATOM_NONE as for an unknown name. Replies from xcb are allocated with malloc
    // and are the caller's to free.
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Two sides share the connection. Window threads call the overridden methods, which take lock_,
// send requests and flush. The reader thread waits for events in Read, turns each into an Event
// and passes it to sink_. The window ids returned by Create link the two sides and serve as keys
// of the maps.
class X11Backend final : public Backend {
public:
    // Takes over the connection, which the destructor closes. The reader thread starts last
    // because it uses the atoms, the control window and the keyboard tables without waiting for
    // them.
    X11Backend(xcb_connection_t* c, xcb_screen_t* screen, std::function<void(const Event&)> sink)
        : c_(c), screen_(screen), sink_(std::move(sink)) {
        protocols_ = Atom("WM_PROTOCOLS");
        deleteWindow_ = Atom("WM_DELETE_WINDOW");
        stop_ = Atom("_ZT_STOP_READER");
        netName_ = Atom("_NET_WM_NAME");
        utf8_ = Atom("UTF8_STRING");
        LoadKeyboard();
        // The variable turns shared memory off just by being set, whatever its value.
        if (std::getenv("ZT_NO_SHM") == nullptr) {
            auto* ext = xcb_get_extension_data(c_, &xcb_shm_id);
            if (ext && ext->present) {
                auto* reply = xcb_shm_query_version_reply(c_, xcb_shm_query_version(c_), nullptr);
                // The extension counts as usable once the server answers the version query.
                // PresentShared may still clear this when the first attachment fails.
                shm_ = reply != nullptr;
                std::free(reply);
            }
        }
        // The reader's own window, which also receives the event that stops it.
        control_ = xcb_generate_id(c_);
        // An input-only window of one pixel that is never mapped. An event sent to a window with
        // an empty mask goes to the client that created it, which is how the stop message reaches
        // Read.
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, control_, screen_->root, -10, -10, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        // The arrow every window shows.
        const xcb_font_t font = xcb_generate_id(c_);
        xcb_open_font(c_, font, 6, "cursor");
        cursor_ = xcb_generate_id(c_);
        // Glyph 68 of the standard cursor font is the arrow and 69 its mask, drawn in black with a
        // white edge. The cursor outlives the font, which can be closed right away.
        xcb_create_glyph_cursor(c_, cursor_, font, font, 68, 69, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF);
        xcb_close_font(c_, font);
        // xcb only queues requests. Without a flush they could sit in the buffer, so each method
        // that changes something ends with one.
        xcb_flush(c_);
        zt::win::StopSignalsBlocked blocked;
        reader_ = std::thread([this] { Read(); });
    }

    // The order matters: the reader is told to stop and joined while the connection is still open,
    // then the segments are detached, which also needs the connection, and only then is it closed.
    // If the reader has already ended because the connection broke, the join returns at once.
    ~X11Backend() override {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.window = control_;
        ev.type = stop_;
        ev.format = 32;
        xcb_send_event(c_, 0, control_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
        xcb_flush(c_);
        reader_.join();
        for (auto& [w, seg] : segments_)
            FreeSegment(seg);
        xcb_disconnect(c_);
    }

    // Makes the window unmapped; it appears when Show maps it. The id returned is the handle for
    // all the other methods.
    std::uint32_t Create(const Placement& p) override {
        std::lock_guard hold(lock_);
        const xcb_window_t w = xcb_generate_id(c_);
        const std::uint32_t mask =
            XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | XCB_CW_CURSOR;
        // The values must follow the order of the mask's bits, from lowest to highest. No
        // background pixmap means the server does not paint over the old picture before the next
        // one comes, and override-redirect keeps a popup out of the window manager's hands.
        const std::uint32_t values[] = {
            XCB_BACK_PIXMAP_NONE, p.popup ? 1u : 0u,
            XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE |
                XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
                XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE,
            cursor_};
        // X refuses a window with a zero width or height, so an empty rectangle becomes one pixel.
        // Place applies the same minimum.
        const int width = std::max<int>(1, p.rect.right - p.rect.left);
        const int height = std::max<int>(1, p.rect.bottom - p.rect.top);
        xcb_create_window(c_, screen_->root_depth, w, screen_->root, std::int16_t(p.rect.left),
                          std::int16_t(p.rect.top), std::uint16_t(width), std::uint16_t(height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, mask, values);
        // With this property the window manager asks for a close by a client message, which Read
        // reports as Event::Close, rather than cutting the connection.
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, protocols_, XCB_ATOM_ATOM, 32, 1, &deleteWindow_);
        if (p.transientFor)
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32,
                                1, &p.transientFor);
        // Ask the window manager to keep the place the program chose.
        std::uint32_t hints[18] = {};
        // The flags say which fields count, and the other entries of the 18-word property stay
        // zero.
        hints[0] = 1 | 4 | 8; // USPosition, PPosition, PSize
        hints[1] = std::uint32_t(p.rect.left);
        hints[2] = std::uint32_t(p.rect.top);
        hints[3] = std::uint32_t(width);
        hints[4] = std::uint32_t(height);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                            32, 18, hints);
        SetTitleLocked(w, p.title);
        xcb_flush(c_);
        return w;
    }

    void Destroy(std::uint32_t w) override {
        std::lock_guard hold(lock_);
        // The segment is released with its window, so that a closed window does not hold picture
        // memory until the backend ends. A window that was never presented through shared memory
        // has no entry.
        if (auto it = segments_.find(w); it != segments_.end()) {
            FreeSegment(it->second);
            segments_.erase(it);
        }
        xcb_destroy_window(c_, w);
        xcb_flush(c_);
    }

    void Show(std::uint32_t w, bool shown) override {
        std::lock_guard hold(lock_);
        if (shown)
            xcb_map_window(c_, w);
        else
            xcb_unmap_window(c_, w);
        xcb_flush(c_);
    }

    void Place(std::uint32_t w, const RECT& r) override {
        std::lock_guard hold(lock_);
        // The values follow the order of the mask bits: x, y, width, height. A rectangle from 100
        // to 900 across gives 800. Negative positions pass through the unsigned type with their
        // bits unchanged.
        const std::uint32_t values[] = {std::uint32_t(r.left), std::uint32_t(r.top),
                                        std::uint32_t(std::max<int>(1, r.right - r.left)),
                                        std::uint32_t(std::max<int>(1, r.bottom - r.top))};
        xcb_configure_window(c_, w,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             values);
        xcb_flush(c_);
    }

    void Title(std::uint32_t w, const std::wstring& title) override {
        std::lock_guard hold(lock_);
        SetTitleLocked(w, title);
        xcb_flush(c_);
    }

    void Present(std::uint32_t w, const gdi::DibSection& picture) override {
        std::lock_guard hold(lock_);
        // A DIB's height may be negative to mark its row order. Only its size matters here, since
        // Row finds the rows.
        const int width = picture.Width(), height = std::abs(picture.Height());
        if (width <= 0 || height <= 0) return;
        // Made at the first picture and kept for all windows. A graphics context fits drawables of
        // the same root and depth, and Create gives every window the root's depth.
        if (!gc_) {
            gc_ = xcb_generate_id(c_);
            xcb_create_gc(c_, gc_, screen_->root, 0, nullptr);
        }
        const std::size_t rowBytes = std::size_t(width) * 4;
        // When shared memory fails, the same picture goes on through the plain path below, so
        // nothing is lost. A shared picture needs no flush here, because PresentShared has already
        // waited for a reply from the server.
        if (shm_ && PresentShared(w, picture, width, height, rowBytes)) return;
        // Plain image requests, as many rows as fit in one request each.
        const std::size_t maxBytes = std::size_t(xcb_get_maximum_request_length(c_)) * 4 - 64;
        // The limit is counted in units of four bytes, and 64 bytes are set aside for the
        // request's header. With a limit of 65535 units there are 262076 bytes left; at 800 pixels
        // a row takes 3200 bytes, so 81 rows fit and a picture of 600 rows takes eight requests.
        const int band = std::max<int>(1, int(maxBytes / rowBytes));
        std::vector<std::uint8_t> data;
        for (int y = 0; y < height; y += band) {
            const int rows = std::min(band, height - y);
            // The last band may be shorter, and the data sent must match its row count exactly.
            data.resize(rowBytes * std::size_t(rows));
            for (int r = 0; r < rows; ++r)
                std::memcpy(data.data() + rowBytes * std::size_t(r), picture.Row(y + r), rowBytes);
            xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, gc_, std::uint16_t(width), std::uint16_t(rows), 0,
                          std::int16_t(y), 0, screen_->root_depth, std::uint32_t(data.size()), data.data());
        }
        xcb_flush(c_);
    }

private:
    // The picture memory of one window, shared with the server. A null data means that nothing is
    // attached. size is the capacity in bytes, which may exceed what the current picture needs.
    struct Segment {
        xcb_shm_seg_t seg = 0;
        int id = -1;
        std::uint8_t* data = nullptr;
        std::size_t size = 0;
    };

    xcb_atom_t Atom(const char* name) { return InternAtom(c_, name, false); }

    // The caller holds lock_. The title is set twice because window managers that know
    // _NET_WM_NAME prefer it, while older ones read only WM_NAME.
    void SetTitleLocked(xcb_window_t w, const std::wstring& title) {
        const std::string text = Utf8(title);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            std::uint32_t(text.size()), text.data());
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, netName_, utf8_, 8, std::uint32_t(text.size()),
                            text.data());
    }

    // Runs in the constructor before the reader starts and afterwards only on the reader thread,
    // so the keyboard fields need no lock. The masks are cleared first because the loop below only
    // adds bits.
    void LoadKeyboard() {
        numLockMask_ = modeSwitchMask_ = level3Mask_ = 0;
        const xcb_setup_t* setup = xcb_get_setup(c_);
        minKeycode_ = setup->min_keycode;
        // Both ends of the range are included: keycodes 8 to 255 make 248.
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* reply = xcb_get_keyboard_mapping_reply(
            c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, std::uint8_t(count)), nullptr);
        if (!reply) return;
        perCode_ = reply->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        // The keysyms are copied because they lie inside the reply, which is freed next. They form
        // one flat table with perCode_ entries for each keycode.
        keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply));
        std::free(reply);
        // Which modifier bits the server gave Num Lock and the AltGr keys.
        auto* mods = xcb_get_modifier_mapping_reply(c_, xcb_get_modifier_mapping(c_), nullptr);
        if (!mods) return;
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mods);
        // The mapping holds eight rows, one for each modifier bit, with Shift first and Mod5 last.
        // At four keycodes a row, entries 16 to 19 belong to bit 4, which is Mod2 with mask 0x10.
        for (int bit = 0; bit < 8; ++bit)
            for (int i = 0; i < mods->keycodes_per_modifier; ++i) {
                const xcb_keycode_t code = codes[bit * mods->keycodes_per_modifier + i];
                // A keycode of 0 marks an unused place in the row and is passed over. All levels
                // are searched, since the lock or AltGr keysym need not be the key's first.
                for (std::uint32_t level = 0; code && level < perCode_; ++level) {
                    const std::uint32_t sym = Keysym(code, level);
                    if (sym == 0xFF7F) numLockMask_ |= std::uint16_t(1u << bit);    // Num_Lock
                    if (sym == 0xFF7E) modeSwitchMask_ |= std::uint16_t(1u << bit); // Mode_switch
                    if (sym == 0xFE03) level3Mask_ |= std::uint16_t(1u << bit);     // ISO_Level3_Shift
                }
            }
        std::free(mods);
    }

    // The keysym at one place of the key's row in the server's mapping; 0 where there is none.
    std::uint32_t Keysym(std::uint32_t keycode, std::uint32_t index) const {
        if (keycode < minKeycode_ || index >= perCode_) return 0;
        // With a lowest keycode of 8 and seven keysyms a key, index 1 of keycode 38 is at 30 * 7 +
        // 1 = 211. The test above keeps the unsigned subtraction from wrapping around.
        const std::size_t at = std::size_t(keycode - minKeycode_) * perCode_ + index;
        return at < keysyms_.size() ? keysyms_[at] : 0;
    }

    // The keysym the key gives with the modifiers of `state`, by the core protocol's rules: AltGr
    // picks the third and fourth keysyms (level three; the second group where the key has no
    // level three), Num Lock the keypad's second keysym, Shift the second, Caps Lock an upper
    // case letter.
    std::uint32_t KeysymOf(std::uint32_t keycode, std::uint16_t state) const {
        // first is where the pair of plain and shifted keysyms begins: 0 normally, 2 for the
        // second group, 4 for level three. For a row of q, Q, q, Q, @ the level-three modifier
        // finds index 4 filled and gives @; a row that ends before it falls back to index 2.
        std::uint32_t first = 0;
        if ((state & level3Mask_) && Keysym(keycode, 4))
            first = 4;
        else if ((state & (level3Mask_ | modeSwitchMask_)) && Keysym(keycode, 2))
            first = 2;
        std::uint32_t lower = Keysym(keycode, first), upper = Keysym(keycode, first + 1);
        if (upper == 0) {
            // A lone keysym of a letter stands for both cases.
            upper = xkb_keysym_to_upper(lower);
            lower = xkb_keysym_to_lower(lower);
        }
        const bool shift = (state & XCB_MOD_MASK_SHIFT) != 0;
        // On the keypad the digit is the second keysym, so Num Lock swaps the meaning of Shift: a
        // key with KP_Home and KP_7 gives KP_7 under Num Lock and KP_Home when Shift is held as
        // well.
        if ((state & numLockMask_) && IsKeypad(upper)) return shift ? lower : upper;
        std::uint32_t sym = shift ? upper : lower;
        // Caps Lock changes only letters, so a becomes A while 1 stays 1. It does not reverse
        // Shift: with both, A stays A.
        if (state & XCB_MOD_MASK_LOCK) sym = xkb_keysym_to_upper(sym);
        return sym;
    }

    // Copies the picture into the window's segment and has the server draw from there. The caller
    // holds lock_ and has made gc_. A false result means that nothing was drawn and that shm_ is
    // now off for every window.
    bool PresentShared(std::uint32_t w, const gdi::DibSection& picture, int width, int height,
                       std::size_t rowBytes) {
        const std::size_t size = rowBytes * std::size_t(height);
        Segment& s = segments_[w];
        // A segment only grows. One made for 800x600 holds 1920000 bytes and serves a later
        // 640x480 picture, which needs 1228800, without a new attachment.
        if (s.size < size) {
            FreeSegment(s);
            // Resetting the entry before the new attempt leaves it empty if shmget fails, so a
            // later FreeSegment finds nothing to release.
            s = Segment{};
            s.id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
            if (s.id < 0) {
                shm_ = false;
                return false;
            }
            s.data = static_cast<std::uint8_t*>(shmat(s.id, nullptr, 0));
            // shmat reports failure with -1, not null. The entry must be reset, or FreeSegment
            // would take that value for attached memory. The id is removed too, because a System V
            // segment otherwise outlives the process.
            if (s.data == reinterpret_cast<std::uint8_t*>(-1)) {
                shmctl(s.id, IPC_RMID, nullptr);
                s = Segment{};
                shm_ = false;
                return false;
            }
            s.seg = xcb_generate_id(c_);
            // The checked form keeps a failure for xcb_request_check, which waits for the server's
            // verdict. An unchecked failure would arrive as an event in Read, too late to choose
            // the plain path.
            auto cookie = xcb_shm_attach_checked(c_, s.seg, std::uint32_t(s.id), 0);
            // Marked for removal now: it goes when both sides have let go.
            shmctl(s.id, IPC_RMID, nullptr);
            if (auto* error = xcb_request_check(c_, cookie)) {
                // A remote server cannot share our memory.
                std::free(error);
                // The server has not attached the segment, so only this side lets go, with no
                // detach request.
                shmdt(s.data);
                s = Segment{};
                shm_ = false;
                return false;
            }
            // Set only when both sides are attached, so a failed attempt never looks like usable
            // capacity.
            s.size = size;
        }
        // The rows are packed without gaps at this picture's own width, which is also given as the
        // total width in the request. A larger segment left from an earlier picture therefore does
        // no harm.
        for (int y = 0; y < height; ++y)
            std::memcpy(s.data + rowBytes * std::size_t(y), picture.Row(y), rowBytes);
        xcb_shm_put_image(c_, w, gc_, std::uint16_t(width), std::uint16_t(height), 0, 0, std::uint16_t(width),
                          std::uint16_t(height), 0, 0, screen_->root_depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
                          s.seg, 0);
        // The segment is written again at the next picture: wait until the server has read it.
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        return true;
    }

    // Both sides let go, and since the segment was marked for removal at creation its memory then
    // disappears. Only data is cleared; the callers drop or overwrite the rest of the entry. An
    // empty entry is left as it is.
    void FreeSegment(Segment& s) {
        if (!s.data) return;
        xcb_shm_detach(c_, s.seg);
        shmdt(s.data);
        s.data = nullptr;
    }

    // Keeps Shift, Control and Mod1, which is taken as Alt, and drops the rest of X's state, such
    // as the locks and the held buttons.
    static std::uint16_t Modifiers(std::uint16_t state) {
        std::uint16_t m = 0;
        if (state & XCB_MOD_MASK_SHIFT) m |= kShift;
        if (state & XCB_MOD_MASK_CONTROL) m |= kControl;
        if (state & XCB_MOD_MASK_1) m |= kAlt;
        return m;
    }

    // The body of the reader thread. It ends in two ways: the connection breaks, which is reported
    // once as Event::Gone, or the destructor's stop message arrives, which is not reported.
    void Read() {
        for (;;) {
            xcb_generic_event_t* raw = xcb_wait_for_event(c_);
            if (!raw) {
                Event gone;
                gone.kind = Event::Gone;
                sink_(gone);
                return;
            }
            // The top bit marks an event that another client sent with SendEvent, so it is split
            // off before the type is compared. Errors of unchecked requests come through here with
            // type 0 and are dropped by the default branch.
            const std::uint8_t type = raw->response_type & 0x7F;
            const bool synthetic = (raw->response_type & 0x80) != 0;
            Event e;
            bool report = true;
            switch (type) {
            case XCB_EXPOSE: {
                auto* ev = reinterpret_cast<xcb_expose_event_t*>(raw);
                e.kind = Event::Expose;
                e.window = ev->window;
                // The server sends one event for each uncovered rectangle and counts down those
                // still to come. Only the last, with count 0, is reported, so three rectangles
                // cause one Expose.
                report = ev->count == 0;
                break;
            }
            case XCB_CONFIGURE_NOTIFY: {
                auto* ev = reinterpret_cast<xcb_configure_notify_event_t*>(raw);
                e.kind = Event::Configure;
                e.window = ev->window;
                e.x = ev->x;
                e.y = ev->y;
                e.width = ev->width;
                e.height = ev->height;
                // A real event of a reframed window is relative to its frame; the window manager's
                // synthetic one, and any event of an unframed window, is on the screen.
                {
                    std::lock_guard hold(lock_);
                    e.placeKnown = synthetic || !reparented_.count(ev->window);
                }
                break;
            }
            case XCB_REPARENT_NOTIFY: {
                auto* ev = reinterpret_cast<xcb_reparent_notify_event_t*>(raw);
                std::lock_guard hold(lock_);
                // A window manager puts a window into a frame by giving it a new parent. Back
                // under the root it is unframed again, and its configure events count as screen
                // positions.
                if (ev->parent == screen_->root)
                    reparented_.erase(ev->window);
                else
                    reparented_.insert({ev->window, true});
                report = false;
                break;
            }
            case XCB_FOCUS_IN:
            case XCB_FOCUS_OUT: {
                auto* ev = reinterpret_cast<xcb_focus_in_event_t*>(raw);
                e.kind = type == XCB_FOCUS_IN ? Event::FocusIn : Event::FocusOut;
                e.window = ev->event;
                // Focus changes caused by a keyboard grab starting or ending are dropped, since
                // the focus returns when the grab is over. The test after it drops events about
                // the pointer or a child window, where this window's own focus is not what
                // changed.
                report = ev->mode == XCB_NOTIFY_MODE_NORMAL || ev->mode == XCB_NOTIFY_MODE_WHILE_GRABBED;
                if (ev->detail == XCB_NOTIFY_DETAIL_POINTER || ev->detail == XCB_NOTIFY_DETAIL_INFERIOR)
                    report = false;
                break;
            }
            case XCB_BUTTON_PRESS:
            case XCB_BUTTON_RELEASE: {
                auto* ev = reinterpret_cast<xcb_button_press_event_t*>(raw);
                e.kind = Event::Button;
                e.window = ev->event;
                e.press = type == XCB_BUTTON_PRESS;
                e.button = ev->detail;
                e.x = ev->event_x;
                e.y = ev->event_y;
                e.modifiers = Modifiers(ev->state);
                break;
            }
            case XCB_MOTION_NOTIFY: {
                auto* ev = reinterpret_cast<xcb_motion_notify_event_t*>(raw);
                e.kind = Event::Motion;
                e.window = ev->event;
                e.x = ev->event_x;
                e.y = ev->event_y;
                e.modifiers = Modifiers(ev->state);
                break;
            }
            case XCB_LEAVE_NOTIFY: {
                // Only a pointer gone from the window itself, not into a child or by a grab.
                auto* ev = reinterpret_cast<xcb_leave_notify_event_t*>(raw);
                e.kind = Event::Leave;
                e.window = ev->event;
                report = ev->mode == XCB_NOTIFY_MODE_NORMAL && ev->detail != XCB_NOTIFY_DETAIL_INFERIOR;
                break;
            }
            case XCB_KEY_PRESS:
            case XCB_KEY_RELEASE: {
                auto* ev = reinterpret_cast<xcb_key_press_event_t*>(raw);
                e.kind = Event::Key;
                e.window = ev->event;
                e.press = type == XCB_KEY_PRESS;
                e.keycode = ev->detail;
                e.modifiers = Modifiers(ev->state);
                e.keysym = KeysymOf(ev->detail, ev->state);
                // The first keysym in the key's row, whatever is held: Shift and the A key give
                // keysym A with base keysym a.
                e.baseKeysym = Keysym(ev->detail, 0);
                // With Control held no character is reported, though keysym still names the key.
                e.character = (ev->state & XCB_MOD_MASK_CONTROL) ? 0 : CharacterOf(e.keysym);
                break;
            }
            case XCB_MAPPING_NOTIFY: {
                // The person changed the keyboard's layout: its keys are read anew.
                auto* ev = reinterpret_cast<xcb_mapping_notify_event_t*>(raw);
                // A change of the pointer's buttons does not touch the keys. Reading the mapping
                // waits for replies, while events that arrive meanwhile stay queued in xcb for the
                // next turns of the loop.
                if (ev->request != XCB_MAPPING_POINTER) LoadKeyboard();
                report = false;
                break;
            }
            case XCB_CLIENT_MESSAGE: {
                auto* ev = reinterpret_cast<xcb_client_message_event_t*>(raw);
                // This return leaves the loop before the common free below, so the event is freed
                // here.
                if (ev->window == control_ && ev->type == stop_) {
                    std::free(raw);
                    return;
                }
                // Only the window manager's WM_DELETE_WINDOW message passes. The window is not
                // destroyed here; the receiver of Close decides what happens.
                report = ev->type == protocols_ && ev->data.data32[0] == deleteWindow_;
                e.kind = Event::Close;
                e.window = ev->window;
                break;
            }
            default:
                report = false;
            }
            std::free(raw);
            // sink_ is called with lock_ released, since std::mutex cannot be taken twice by one
            // thread and the receiver may call back into methods such as Place. The raw event is
            // already freed, as e holds copies of all it needs.
            if (report) sink_(e);
        }
    }

    xcb_connection_t* c_;
    // Points into the connection's setup data, so it is valid only until xcb_disconnect.
    xcb_screen_t* screen_;
    std::function<void(const Event&)> sink_;
    std::mutex lock_; // guards the maps and the requests made from the window threads
    std::map<std::uint32_t, Segment> segments_;
    // The windows that now sit inside a window manager's frame. Only the presence of a key counts;
    // the value is always true.
    std::map<std::uint32_t, bool> reparented_;
    xcb_atom_t protocols_ = 0, deleteWindow_ = 0, stop_ = 0, netName_ = 0, utf8_ = 0;
    xcb_window_t control_ = 0;
    xcb_cursor_t cursor_ = 0;
    xcb_gcontext_t gc_ = 0;
    bool shm_ = false;
    std::vector<xcb_keysym_t> keysyms_;
    std::uint32_t minKeycode_ = 0;
    std::uint32_t perCode_ = 0;
    std::uint16_t numLockMask_ = 0, modeSwitchMask_ = 0, level3Mask_ = 0;
    std::thread reader_;
};

// A connection to the display named and the screen it names; null (nothing left open) when either
// is not there.
xcb_connection_t* ConnectToScreen(const char* name, xcb_screen_t*& screen) {
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(name, &screenNumber);
    // A failed xcb_connect still returns a connection object, which must be released with
    // xcb_disconnect.
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return nullptr;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // xcb offers the screens only as a list to step through. For a display named ":0.1" the number
    // is 1 and one step is taken; rem reaches 0 when there are fewer screens than that.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(c);
        return nullptr;
    }
    screen = it.data;
    return c;
}

} // namespace

// Returns null when there is no usable display, with the connection closed again. On success the
// backend owns the connection and its reader is already running, so sink may be called from that
// thread before this function returns.
std::unique_ptr<Backend> OpenX11(const char* name, std::function<void(const Event&)> sink) {
    xcb_screen_t* root = nullptr;
    xcb_connection_t* c = ConnectToScreen(name, root);
    if (!c) return nullptr;
    if (root->root_depth != 24) {
        // Pictures go to the server as 32-bit pixels of a 24-bit visual.
        xcb_disconnect(c);
        return nullptr;
    }
    return std::make_unique<X11Backend>(c, root, std::move(sink));
}

// Uses a short connection of its own, so it works without a backend. The outputs are written only
// once a screen is found, and the work area starts as the whole screen in case nothing better is
// published.
bool QueryX11Screen(const char* name, RECT& screen, RECT& workArea) {
    xcb_screen_t* root = nullptr;
    xcb_connection_t* c = ConnectToScreen(name, root);
    if (!c) return false;
    screen = RECT{0, 0, root->width_in_pixels, root->height_in_pixels};
    workArea = screen;
    // The window manager's work area of the first desktop (x, y, width, height), where it
    // publishes one: the screen without its panels.
    if (const xcb_atom_t atom = InternAtom(c, "_NET_WORKAREA", true); atom != XCB_ATOM_NONE) {
        auto* area = xcb_get_property_reply(
            c, xcb_get_property(c, 0, root->root, atom, XCB_ATOM_CARDINAL, 0, 4), nullptr);
        // Four 32-bit values make 16 bytes. A property that is absent, shorter or of another
        // format leaves the whole screen in place.
        if (area && area->format == 32 && xcb_get_property_value_length(area) >= 16) {
            const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(area));
            // Width and height become right and bottom edges: 0, 27, 1920, 1053 gives the
            // rectangle (0, 27, 1920, 1080).
            const RECT r{LONG(v[0]), LONG(v[1]), LONG(v[0] + v[2]), LONG(v[1] + v[3])};
            // The property is set by another program, so an area that is empty or reaches outside
            // the screen is ignored.
            if (r.right > r.left && r.bottom > r.top && r.left >= 0 && r.top >= 0 &&
                r.right <= screen.right && r.bottom <= screen.bottom)
                workArea = r;
        }
        std::free(area);
    }
    xcb_disconnect(c);
    return screen.right > 0 && screen.bottom > 0;
}

} // namespace zt::user::display
