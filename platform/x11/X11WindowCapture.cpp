#include "platform/x11/X11WindowCapture.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <xcb/composite.h>

#include <QMetaObject>

#include "platform/x11/ImageScaling.h"
#include "platform/x11/X11Monitors.h"

namespace halterby::x11 {

namespace {

/// Takes the reply of a request whose error should not reach the event queue.
template <typename Reply, typename Cookie, typename ReplyFn>
XcbReply<Reply> replyOf(xcb_connection_t* c, Cookie cookie, ReplyFn replyFn) {
    xcb_generic_error_t* error = nullptr;
    XcbReply<Reply> reply(replyFn(c, cookie, &error));
    std::free(error);  // NOLINT: xcb allocates with malloc
    return reply;
}

bool failed(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    const XcbReply<xcb_generic_error_t> error(xcb_request_check(c, cookie));
    return error != nullptr;
}

const xcb_visualtype_t* findVisual(const xcb_setup_t* setup, xcb_visualid_t id) {
    for (auto screen = xcb_setup_roots_iterator(setup); screen.rem > 0; xcb_screen_next(&screen)) {
        for (auto depth = xcb_screen_allowed_depths_iterator(screen.data); depth.rem > 0;
             xcb_depth_next(&depth)) {
            for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem > 0;
                 xcb_visualtype_next(&visual)) {
                if (visual.data->visual_id == id) return visual.data;
            }
        }
    }
    return nullptr;
}

std::optional<std::uint8_t> bitsPerPixel(const xcb_setup_t* setup, std::uint8_t depth) {
    for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem > 0; xcb_format_next(&format)) {
        if (format.data->depth == depth) return format.data->bits_per_pixel;
    }
    return std::nullopt;
}

/// The pixels of a GetImage reply of a 24- or 32-bit true-colour window as 0xAARRGGBB.
std::optional<Image> decode(const xcb_setup_t* setup, const xcb_get_image_reply_t& reply, int width,
                            int height, const xcb_visualtype_t* visual) {
    // Only the common direct-colour layout: eight bits per channel in a 32-bit pixel.
    if (visual == nullptr || visual->red_mask != 0xff0000 || visual->green_mask != 0xff00 ||
        visual->blue_mask != 0xff || bitsPerPixel(setup, reply.depth) != 32 ||
        (reply.depth != 24 && reply.depth != 32)) {
        return std::nullopt;
    }
    const auto length = static_cast<std::size_t>(xcb_get_image_data_length(&reply));
    const std::size_t stride = length / static_cast<std::size_t>(height);
    if (stride < static_cast<std::size_t>(width) * 4) return std::nullopt;
    const std::uint8_t* data = xcb_get_image_data(&reply);
    const bool lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    // A 32-bit window's alpha is premultiplied already, as Render draws it.
    const std::uint32_t opaque = reply.depth == 24 ? 0xff000000U : 0;
    Image image{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = data + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
            const std::uint32_t value = lsbFirst ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                                                       std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24
                                                 : std::uint32_t(p[3]) | std::uint32_t(p[2]) << 8 |
                                                       std::uint32_t(p[1]) << 16 | std::uint32_t(p[0]) << 24;
            image.pixels[static_cast<std::size_t>(y) * width + x] = value | opaque;
        }
    }
    return image;
}

/// Captures one window on `c` (the worker's connection); nullopt for a window that is gone,
/// not viewable, or drawn in a pixel format not handled here.
std::optional<Image> captureOn(xcb_connection_t* c, xcb_window_t window, int width, int height) {
    const auto attributesCookie = xcb_get_window_attributes(c, window);
    const auto geometryCookie = xcb_get_geometry(c, window);
    const auto attributes =
        replyOf<xcb_get_window_attributes_reply_t>(c, attributesCookie, xcb_get_window_attributes_reply);
    const auto geometry = replyOf<xcb_get_geometry_reply_t>(c, geometryCookie, xcb_get_geometry_reply);
    if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return std::nullopt;
    if (geometry->width == 0 || geometry->height == 0) return std::nullopt;

    // The window is redirected only for the capture: a redirected window keeps its own pixmap,
    // which can then be named and read whatever covers it. Automatic redirection keeps it
    // shown, and stacks with anybody else's.
    const auto redirectCookie =
        xcb_composite_redirect_window_checked(c, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    const auto nameCookie = xcb_composite_name_window_pixmap_checked(c, window, pixmap);
    const bool redirected = !failed(c, redirectCookie);
    // An unmapped window (it may have gone since the check above) gives BadMatch.
    const bool named = !failed(c, nameCookie);
    std::optional<Image> image;
    if (redirected && named) {
        const auto reply = replyOf<xcb_get_image_reply_t>(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, 0, 0, geometry->width, geometry->height, ~0U),
            xcb_get_image_reply);
        if (reply) {
            image = decode(xcb_get_setup(c), *reply, geometry->width, geometry->height,
                           findVisual(xcb_get_setup(c), attributes->visual));
        }
    }
    if (named) xcb_free_pixmap(c, pixmap);
    // Waited for, so the window is back to normal before anybody hears of the picture. A
    // window gone meanwhile makes this fail, which changes nothing.
    if (redirected)
        (void)failed(c, xcb_composite_unredirect_window_checked(c, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC));
    if (!image) return std::nullopt;
    return scaleToFit(*image, width, height);
}

/// The viewable clients of `_NET_CLIENT_LIST` on `root`, their areas less `origin`; empty
/// without a window manager's list. The requests go out `batch` clients at a time, each batch
/// answered before the next is sent: the X server answers one client at a time, and thousands
/// of requests sent at once would hold up everybody else's, the pointer's and the panic key's
/// among them, for as long as it takes to answer them all.
std::vector<CapturableWindow> listOn(xcb_connection_t* c, xcb_window_t root, xcb_atom_t clientList,
                                     Point origin, std::size_t batch) {
    std::vector<CapturableWindow> windows;
    if (clientList == XCB_ATOM_NONE) return windows;
    // Up to 65536 clients; no desktop holds more.
    const auto list = replyOf<xcb_get_property_reply_t>(
        c, xcb_get_property(c, 0, root, clientList, XCB_ATOM_WINDOW, 0, 65536), xcb_get_property_reply);
    if (!list || list->format != 32 || list->type != XCB_ATOM_WINDOW) return windows;
    const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
    const auto count = static_cast<std::size_t>(xcb_get_property_value_length(list.get())) / 4;
    struct Pending {
        xcb_window_t window;
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
    };
    std::vector<Pending> pending;
    pending.reserve(std::min(count, batch));
    windows.reserve(count);
    for (std::size_t first = 0; first < count; first += batch) {
        pending.clear();
        for (std::size_t i = first; i < std::min(count, first + batch); ++i) {
            const xcb_window_t w = ids[i];
            pending.push_back({w, xcb_get_window_attributes(c, w), xcb_get_geometry(c, w),
                               xcb_translate_coordinates(c, w, root, 0, 0)});
        }
        for (const Pending& p : pending) {
            // A window that went away meanwhile answers with errors: it is left out.
            const auto attributes =
                replyOf<xcb_get_window_attributes_reply_t>(c, p.attributes, xcb_get_window_attributes_reply);
            const auto geometry = replyOf<xcb_get_geometry_reply_t>(c, p.geometry, xcb_get_geometry_reply);
            const auto at =
                replyOf<xcb_translate_coordinates_reply_t>(c, p.origin, xcb_translate_coordinates_reply);
            if (!attributes || !geometry || !at || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
            windows.push_back({p.window, Rect{at->dst_x - origin.x, at->dst_y - origin.y,
                                              double(geometry->width), double(geometry->height)}});
        }
    }
    return windows;
}

}  // namespace

// ---- the worker -----------------------------------------------------------------------------

/// One thread taking captures in turn on a connection of its own, opened when first needed
/// and again after it broke.
class X11WindowCapture::Worker {
public:
    struct Job {
        std::uint64_t id;
        std::uint32_t window;  // to capture; or, with `isListing`, the root whose clients to list
        int width;
        int height;
        bool isListing = false;
        Point origin;  // a listing's global origin in root pixels
    };
    using Deliver = std::function<void(std::uint64_t, std::optional<Image>)>;
    using DeliverList = std::function<void(std::optional<std::vector<CapturableWindow>>)>;

    Worker(std::string display, Deliver deliver, DeliverList deliverList)
        : display_(std::move(display)),
          deliver_(std::move(deliver)),
          deliverList_(std::move(deliverList)),
          thread_([this] { run(); }) {}
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker() {
        {
            const std::lock_guard lock(mutex_);
            isStopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    void add(Job job) {
        {
            const std::lock_guard lock(mutex_);
            jobs_.push_back(job);
        }
        wake_.notify_one();
    }

private:
    void run() {
        while (true) {
            Job job{};
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return isStopping_ || !jobs_.empty(); });
                if (isStopping_) break;
                job = jobs_.front();
                jobs_.pop_front();
            }
            if (job.isListing) {
                std::optional<std::vector<CapturableWindow>> windows;
                if (xcb_connection_t* c = connection()) {
                    windows = listOn(c, job.window, clientListAtom_, job.origin, listingBatch);
                    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) std::free(event);  // NOLINT
                }
                deliverList_(std::move(windows));
                continue;
            }
            std::optional<Image> image;
            if (xcb_connection_t* c = connection()) {
                image = captureOn(c, job.window, job.width, job.height);
                // Nobody reads this connection's events; drop whatever came (errors of
                // requests not checked, such as the unredirect of a window that is gone).
                while (xcb_generic_event_t* event = xcb_poll_for_event(c)) std::free(event);  // NOLINT
            }
            deliver_(job.id, std::move(image));
        }
        if (connection_ != nullptr) xcb_disconnect(connection_);
    }

    xcb_connection_t* connection() {
        if (connection_ != nullptr && xcb_connection_has_error(connection_) != 0) {
            xcb_disconnect(connection_);
            connection_ = nullptr;
        }
        if (connection_ == nullptr) {
            xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
            if (xcb_connection_has_error(c) != 0) {
                xcb_disconnect(c);
                return nullptr;
            }
            // Announce the version whose requests follow (NameWindowPixmap is 0.2).
            const auto version = replyOf<xcb_composite_query_version_reply_t>(
                c, xcb_composite_query_version(c, 0, 4), xcb_composite_query_version_reply);
            if (!version) {
                xcb_disconnect(c);
                return nullptr;
            }
            const std::string_view name = "_NET_CLIENT_LIST";
            const auto atom = replyOf<xcb_intern_atom_reply_t>(
                c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(name.size()), name.data()),
                xcb_intern_atom_reply);
            clientListAtom_ = atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
            connection_ = c;
        }
        return connection_;
    }

    std::string display_;
    Deliver deliver_;
    DeliverList deliverList_;
    xcb_connection_t* connection_ = nullptr;  // the worker thread's alone
    xcb_atom_t clientListAtom_ = XCB_ATOM_NONE;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool isStopping_ = false;
    std::thread thread_;  // last: starts once everything above is ready
};

// ---- the service ----------------------------------------------------------------------------

X11WindowCapture::X11WindowCapture(X11Connection& connection, MainQueue& queue, const Log& log)
    : connection_(connection), queue_(queue), log_(log) {
    worker_ = std::make_unique<Worker>(
        connection_.display(),
        [this](std::uint64_t job, std::optional<Image> image) {
            // On the worker thread: hand the result to the main thread's event loop.
            QMetaObject::invokeMethod(
                &context_, [this, job, image = std::move(image)]() mutable { finish(job, std::move(image)); },
                Qt::QueuedConnection);
        },
        [this](std::optional<std::vector<CapturableWindow>> windows) {
            QMetaObject::invokeMethod(
                &context_, [this, windows = std::move(windows)]() mutable { finishList(std::move(windows)); },
                Qt::QueuedConnection);
        });
}

X11WindowCapture::~X11WindowCapture() {
    // The worker goes first, so nothing more is handed to context_ while it is destroyed.
    worker_.reset();
}

bool X11WindowCapture::hasComposite() const {
    return !connection_.isLost() && connection_.majorOpcode(xcb_composite_id).has_value();
}

void X11WindowCapture::shareableWindows(ContentCompletion completion) {
    if (!hasComposite()) {
        queue_.post([completion = std::move(completion)] { completion(std::nullopt); });
        return;
    }
    // Whoever asks while a listing is on its way gets that listing: a picker asking for each
    // of its windows' thumbnails reads the list once, not once per window.
    waitingForList_.push_back(std::move(completion));
    if (waitingForList_.size() > 1) return;
    if (!monitors_) monitors_ = std::make_unique<X11Monitors>(connection_);
    worker_->add({nextJob_++, connection_.root(), 0, 0, true, globalOrigin(monitors_->read())});
}

void X11WindowCapture::finishList(std::optional<std::vector<CapturableWindow>> windows) {
    std::vector<ContentCompletion> waiting = std::move(waitingForList_);
    waitingForList_.clear();
    queue_.post([waiting = std::move(waiting), windows = std::move(windows)] {
        for (const ContentCompletion& completion : waiting) completion(windows);
    });
}

void X11WindowCapture::captureWindow(std::uint32_t windowID, int width, int height,
                                     ImageCompletion completion) {
    if (width <= 0 || height <= 0 || !hasComposite()) {
        queue_.post([completion = std::move(completion)] { completion(std::nullopt); });
        return;
    }
    const std::uint64_t job = nextJob_++;
    pending_.emplace(job, std::move(completion));
    worker_->add({job, windowID, width, height, false, {}});
}

void X11WindowCapture::finish(std::uint64_t job, std::optional<Image> image) {
    const auto found = pending_.find(job);
    if (found == pending_.end()) return;
    ImageCompletion completion = std::move(found->second);
    pending_.erase(found);
    queue_.post([completion = std::move(completion), image = std::move(image)] { completion(image); });
}

}  // namespace halterby::x11
