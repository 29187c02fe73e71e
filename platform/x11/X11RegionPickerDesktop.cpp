/*
 * Serves the region picker with a compositor check, a picture of the desktop and a grab of the
 * keyboard. The first two ask the server and wait for its answer; a hold tries its grab when built
 * and again through the queue while the refusal may pass. The desktop and its holds own one Shared
 * record together. The connection's handler passes events to the hold marked active there, which
 * notes Escape at once and runs the callback on a later turn.
 */
#include "platform/x11/X11RegionPickerDesktop.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Monitors.h"

namespace halterby::x11 {

namespace {

constexpr xcb_keysym_t kEscapeKeysym = 0xff1b;

const char* grabStatusName(std::uint8_t status) {
    switch (status) {
        case XCB_GRAB_STATUS_ALREADY_GRABBED: return "another program holds the keyboard";
        case XCB_GRAB_STATUS_INVALID_TIME: return "invalid time";
        case XCB_GRAB_STATUS_NOT_VIEWABLE: return "the window is not shown yet";
        case XCB_GRAB_STATUS_FROZEN: return "the keyboard is frozen by another grab";
        default: return "refused";
    }
}

}  // namespace

class X11KeyboardHold;

struct X11RegionPickerDesktop::Shared {
    Shared(X11Connection& c, MainQueue& q, const LogChannel& channel)
        : connection(c), queue(q), log(channel) {}

    X11Connection& connection;
    MainQueue& queue;
    LogChannel log;
    X11KeyboardHold* active = nullptr;  // the one hold whose key presses are read
};

class X11KeyboardHold final : public KeyboardHold {
public:
    X11KeyboardHold(std::shared_ptr<X11RegionPickerDesktop::Shared> shared, xcb_window_t window,
                    std::function<void()> onEscape)
        : shared_(std::move(shared)), window_(window), onEscape_(std::move(onEscape)) {
        // A newer hold replaces an older one's reading; the older still ungrabs when it goes.
        shared_->active = this;
        xcb_connection_t* c = shared_->connection.get();
        // A keysym can sit on several keycodes or on none. The list ends with XCB_NO_SYMBOL and is
        // the caller's to free; when either call gives null, escapes_ stays empty and no press
        // counts as Escape.
        if (xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c)) {
            if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, kEscapeKeysym)) {
                for (const xcb_keycode_t* code = codes; *code != XCB_NO_SYMBOL; ++code)
                    escapes_.push_back(*code);
                std::free(codes);
            }
            xcb_key_symbols_free(symbols);
        }
        // Set once before the first try, so all retries share one limit: 2 s at 0.05 s apart
        // allows about 40.
        deadline_ = shared_->queue.now() + X11RegionPickerDesktop::grabRetryFor;
        tryGrab();
    }

    X11KeyboardHold(const X11KeyboardHold&) = delete;
    X11KeyboardHold& operator=(const X11KeyboardHold&) = delete;

    ~X11KeyboardHold() override {
        retry_.cancel();
        // A newer hold may have taken this place already; clearing it then would stop that hold's
        // keys.
        if (shared_->active == this) shared_->active = nullptr;
        if (isHeld_ && !shared_->connection.isLost()) {
            xcb_ungrab_keyboard(shared_->connection.get(), XCB_CURRENT_TIME);
            shared_->connection.flush();
        }
    }

    [[nodiscard]] bool isHeld() const override { return isHeld_; }

    // The flag is set in handle, not in the posted callback, so a caller that polls without
    // turning the queue can still see the press. Nothing resets it: it stays true for the life of
    // the hold.
    [[nodiscard]] bool wasEscapePressed() override {
        shared_->connection.readNow();
        return escapePressed_;
    }

    void handle(const xcb_generic_event_t& event) {
        // The top bit only marks an event that came through SendEvent; with it masked, 0x82 counts
        // as 2, a key press. The type must be known before the cast below.
        if ((event.response_type & 0x7F) != XCB_KEY_PRESS || !isHeld_) return;
        const auto& press = reinterpret_cast<const xcb_key_press_event_t&>(event);
        if (std::find(escapes_.begin(), escapes_.end(), press.detail) == escapes_.end()) return;
        escapePressed_ = true;
        // Answered on the next turn: the answer usually ends the picker, and this hold with it.
        shared_->queue.post(lifetime_.guard([this] {
            if (onEscape_) onEscape_();
        }));
    }

private:
    void tryGrab() {
        if (shared_->connection.isLost()) return;
        xcb_connection_t* c = shared_->connection.get();
        // Waits for the server's answer. An error, such as a window that no longer exists, is
        // dropped and shows as a null reply. The async modes let pointer and keyboard events go on
        // flowing during the grab.
        const XcbReply<xcb_grab_keyboard_reply_t> reply(xcb_grab_keyboard_reply(
            c, xcb_grab_keyboard(c, 0, window_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr));
        if (reply && reply->status == XCB_GRAB_STATUS_SUCCESS) {
            isHeld_ = true;
            if (attempts_ > 0) {
                shared_->log.debug("Took the keyboard for the region picker after %{public}d retries",
                                   {std::int64_t{attempts_}});
            }
            return;
        }
        // 255 is none of the grab statuses, so a missing reply is not taken for a refusal that may
        // pass.
        const std::uint8_t status = reply ? reply->status : std::uint8_t{255};
        const bool mayPass = status == XCB_GRAB_STATUS_ALREADY_GRABBED || status == XCB_GRAB_STATUS_FROZEN ||
                             status == XCB_GRAB_STATUS_NOT_VIEWABLE;
        if (reply && mayPass && shared_->queue.now() < deadline_) {
            ++attempts_;
            retry_ = shared_->queue.postAfter(X11RegionPickerDesktop::grabRetryEvery,
                                              lifetime_.guard([this] { tryGrab(); }));
            return;
        }
        // The hold lives on without the grab: isHeld stays false, handle ignores key presses and
        // the destructor has nothing to ungrab.
        shared_->log.error(
            "Cannot take the keyboard for the region picker (%{public}s); Escape works only while it "
            "has the focus",
            {std::string_view(reply ? grabStatusName(status) : "no answer from the X server")});
    }

    std::shared_ptr<X11RegionPickerDesktop::Shared> shared_;
    xcb_window_t window_;
    std::function<void()> onEscape_;
    std::vector<xcb_keycode_t> escapes_;
    bool isHeld_ = false;
    bool escapePressed_ = false;
    int attempts_ = 0;
    Seconds deadline_{};
    WorkHandle retry_;
    LifetimeToken lifetime_;
};

X11RegionPickerDesktop::X11RegionPickerDesktop(X11Connection& connection, MainQueue& queue,
                                               const LogChannel& log)
    : shared_(std::make_shared<Shared>(connection, queue, log)) {
    // The connection keeps the handler, so a strong pointer there would keep Shared alive after
    // the desktop and its holds are gone. With the weak one the handler then does nothing.
    std::weak_ptr<Shared> weak = shared_;
    connection.addHandler([weak](const xcb_generic_event_t& event) {
        if (const auto shared = weak.lock(); shared && shared->active != nullptr)
            shared->active->handle(event);
    });
}

X11RegionPickerDesktop::~X11RegionPickerDesktop() = default;

bool X11RegionPickerDesktop::isComposited() {
    X11Connection& connection = shared_->connection;
    if (connection.isLost()) return false;
    xcb_connection_t* c = connection.get();
    // The selection is per screen; this connection's default screen is the one everything is on.
    int screenNumber = 0;
    const std::string& display = connection.display();
    // A dot counts only after the last colon, so a dotted host name is not read as a screen:
    // ":0.1" gives 1, while "a.b:0" keeps 0.
    if (const auto dot = display.rfind('.'); dot != std::string::npos && dot > display.rfind(':'))
        screenNumber = std::atoi(display.c_str() + dot + 1);
    const xcb_atom_t selection = connection.atom("_NET_WM_CM_S" + std::to_string(screenNumber));
    if (selection == XCB_ATOM_NONE) return false;
    const XcbReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    return owner && owner->owner != XCB_NONE;
}

std::optional<Image> X11RegionPickerDesktop::captureDesktop(const Rect& area) {
    X11Connection& connection = shared_->connection;
    if (connection.isLost() || area.isEmpty()) return std::nullopt;
    xcb_connection_t* c = connection.get();
    const xcb_screen_t& screen = connection.screen();
    const Point origin = globalOrigin(X11Monitors(connection).read());
    // Only what lies on the root window can be read; the rest of the area stays black.
    const Rect root{0, 0, double(screen.width_in_pixels), double(screen.height_in_pixels)};
    // From global space to root pixels: with an origin of 1920, an area at x = -100 starts at root
    // x 1820.
    const Rect wanted{area.x + origin.x, area.y + origin.y, area.width, area.height};
    const Rect readable = intersection(root, wanted);
    const int width = static_cast<int>(area.width);
    const int height = static_cast<int>(area.height);
    Image image = Image::filled(width, height, 0xFF000000U);
    if (readable.isEmpty()) return image;
    const auto w = static_cast<std::uint16_t>(readable.width);
    const auto h = static_cast<std::uint16_t>(readable.height);
    xcb_generic_error_t* error = nullptr;
    const XcbReply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen.root, static_cast<std::int16_t>(readable.x),
                      static_cast<std::int16_t>(readable.y), w, h, ~0U),
        &error));
    if (error != nullptr) {
        connection.logError(*error, "GetImage of the desktop");
        std::free(error);
        return std::nullopt;
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    // The usual true-colour root: 24 bits of colour in 32-bit pixels.
    if (!reply || (reply->depth != 24 && reply->depth != 32) || h == 0) return std::nullopt;
    const auto length = static_cast<std::size_t>(xcb_get_image_data_length(reply.get()));
    // Rows can be padded, so the step comes from the data's length. A width of 1920 needs at least
    // 7680 bytes a row; pixels packed in three bytes give 5760 and are refused.
    const std::size_t stride = length / h;
    if (stride < std::size_t{w} * 4) {
        shared_->log.error("The desktop's picture comes in a pixel format Halterby does not read");
        return std::nullopt;
    }
    const std::uint8_t* data = xcb_get_image_data(reply.get());
    const bool lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    // Where the readable part begins inside the image: if wanted.x is -100 and readable.x is 0,
    // left is 100 and the first 100 columns stay black.
    const int left = static_cast<int>(readable.x - wanted.x);
    const int top = static_cast<int>(readable.y - wanted.y);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = data + static_cast<std::size_t>(y) * stride;
        std::uint32_t* out = image.pixels.data() + static_cast<std::size_t>(top + y) * width + left;
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
            // The fourth byte is skipped, and alpha is set to opaque below. With the least
            // significant byte first, 33 22 11 becomes 0x112233; the other order has the skipped
            // byte in front.
            const std::uint32_t value =
                lsbFirst ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
                         : std::uint32_t(p[3]) | std::uint32_t(p[2]) << 8 | std::uint32_t(p[1]) << 16;
            out[x] = 0xFF000000U | value;
        }
    }
    return image;
}

std::unique_ptr<KeyboardHold> X11RegionPickerDesktop::holdKeyboard(std::uint64_t nativeWindow,
                                                                   std::function<void()> onEscape) {
    // Null means no hold was made at all; a refused grab still gives a hold, whose isHeld is
    // false.
    if (nativeWindow == 0 || shared_->connection.isLost()) return nullptr;
    return std::make_unique<X11KeyboardHold>(shared_, static_cast<xcb_window_t>(nativeWindow),
                                             std::move(onEscape));
}

}  // namespace halterby::x11
