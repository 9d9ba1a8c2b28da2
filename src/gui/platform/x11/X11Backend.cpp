// The x11 backend's window system: the editor's child window inside the
// host's X11 window, on a display connection of its own that exists only
// while an editor window class is registered (so a host without a display
// can load the plug-in and process audio). The toolkit draws on the raster
// surface; this file shows the surface with XPutImage and turns the window's
// events into toolkit calls (handle, the one window procedure). The window
// tells hosts the editor's fixed size (its size hints), yet covers a larger
// parent and takes any larger size a host gives it, the area beyond the
// editor painted in the editor's edge colours. There is no
// thread of its own: events are read when the editor's idle asks for them.
//
// Several GUI threads may each have editor windows: one lock guards the
// connection and everything here, and a window's notifications reach its
// frame only on the thread that created it. Events read on another thread
// wait in the window (exposure, destruction, presses) until its own thread
// dispatches. A control's drag holds the lock while its press is handled, so
// other threads' editors wait for the button's release.
#if !defined(ORVANTA_GUI_WINDOW_SYSTEM_X11)
#error "the x11 backend is built only for the native plug-in module's editor"
#endif

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gui/Frame.h"
#include "gui/Platform.h"
#include "gui/platform/WindowSystem.h"
#include "gui/platform/raster/RasterTypes.h"
#include "gui/platform/x11/X11Platform.h"

// An editor window: the X window, the raster surface the toolkit draws on,
// and what of that surface the server was last sent. The X window may be
// larger than the surface (a host's window larger than the editor): the
// margin beyond it shows the surface's edge colours.
struct PlatformWindow {
    Window id = 0;
    Window root = 0;
    Window parent = 0;
    std::int32_t width = 0; // the X window's size, at least the surface's
    std::int32_t height = 0;
    Frame* frame = nullptr;
    PlatformImage surface{0, 0, false};
    std::vector<std::uint32_t> shown; // surface pixels as last sent
    XImage* image = nullptr;          // transfer buffer in the server's pixel format
    GC gc = nullptr;
    Rect invalid; // pending exposure, empty when none
    bool alive = true;
    // The thread that created the window, the only one its frame hears from;
    // what arrived for it on other threads waits here.
    std::thread::id owner = std::this_thread::get_id();
    bool destroyedPending = false;
    struct Press {
        Point where;
        std::int32_t buttons;
    };
    std::vector<Press> pressesPending;
};

namespace {

std::atomic<void*> module{nullptr};

// The window class background ("button face"), shown until the first paint.
constexpr std::uint32_t buttonFace = 0xF0F0F0;
constexpr long windowEvents = ExposureMask | ButtonPressMask | StructureNotifyMask;

// Held by every entry point; recursive, as the frames that notifications
// reach call back into this backend.
std::recursive_mutex connectionLock;
using Guard = std::lock_guard<std::recursive_mutex>;

Display* display = nullptr;
std::set<std::string> registeredClasses;
std::vector<std::unique_ptr<PlatformWindow>> windows;
Cursor blankCursor = None;
std::int32_t cursorShowCount = 0;                // hidden while negative, as the platform's ShowCursor counts
thread_local std::int32_t notificationDepth = 0; // > 0 inside a button press (a control's tracking loop)
std::uint32_t errors = 0;

// Xlib's default error handler ends the process. Errors on our connection
// (a window the host destroyed under us, for one) are counted and ignored;
// errors on the host's connections still reach the host's handler. The
// handler is installed only while this backend talks to the server, as no
// one else reads our connection.
XErrorHandler hostHandler = nullptr;
std::int32_t trapDepth = 0;

int onError(Display* where, XErrorEvent* event) {
    if (where == display) {
        ++errors;
        return 0;
    }
    return hostHandler != nullptr ? hostHandler(where, event) : 0;
}

class ErrorTrap {
  public:
    ErrorTrap() {
        if (trapDepth++ == 0) {
            hostHandler = XSetErrorHandler(onError);
        }
    }
    ~ErrorTrap() {
        if (--trapDepth == 0) {
            XSetErrorHandler(hostHandler);
        }
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
};

bool openDisplay() {
    if (display == nullptr) {
        display = XOpenDisplay(nullptr);
    }
    return display != nullptr;
}

void closeDisplayWhenUnused() {
    if (display == nullptr || !registeredClasses.empty() || !windows.empty()) {
        return;
    }
    ErrorTrap trap;
    if (blankCursor != None) {
        XFreeCursor(display, blankCursor);
        blankCursor = None;
    }
    XCloseDisplay(display);
    display = nullptr;
}

Window pointerRoot() { return windows.empty() ? DefaultRootWindow(display) : windows.front()->root; }

PlatformWindow* findWindow(Window id) {
    for (auto& window : windows) {
        if (window->id == id && window->alive) {
            return window.get();
        }
    }
    return nullptr;
}

// Surface colours (red + 256 green + 65536 blue) to the pixel values of a
// true-colour visual: each channel's top bits at its mask, the bits no mask
// covers (the alpha of a 32-bit visual) set so the window is opaque.
struct PixelFormat {
    int redShift = 16, greenShift = 8, blueShift = 0;
    int redBits = 8, greenBits = 8, blueBits = 8;
    unsigned long opaqueBits = 0;

    static void channel(unsigned long mask, int& shift, int& bits) {
        shift = 0;
        bits = 0;
        while (mask != 0 && (mask & 1) == 0) {
            mask >>= 1;
            ++shift;
        }
        while ((mask & 1) != 0) {
            mask >>= 1;
            ++bits;
        }
    }

    explicit PixelFormat(const XImage* image) {
        channel(image->red_mask, redShift, redBits);
        channel(image->green_mask, greenShift, greenBits);
        channel(image->blue_mask, blueShift, blueBits);
        unsigned long all = image->depth >= 32 ? ~0ul : (1ul << image->depth) - 1;
        opaqueBits = all & ~(image->red_mask | image->green_mask | image->blue_mask);
    }

    unsigned long convert(std::uint32_t colour) const {
        unsigned long r = colour & 0xff, g = (colour >> 8) & 0xff, b = (colour >> 16) & 0xff;
        return ((r >> (8 - redBits)) << redShift) | ((g >> (8 - greenBits)) << greenShift) |
               ((b >> (8 - blueBits)) << blueShift) | opaqueBits;
    }
};

void fillMargins(PlatformWindow* window);

// Sends the part of area that changed since it was last sent (all of it with
// force, after an exposure lost the window's contents).
void show(PlatformWindow* window, const Rect& area, bool force) {
    if (!window->alive || window->image == nullptr) {
        return;
    }
    PlatformImage& surface = window->surface;
    Rect part(std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, surface.width),
              std::min(area.bottom, surface.height));
    if (part.width() <= 0 || part.height() <= 0) {
        return;
    }
    XImage* image = window->image;
    PixelFormat format(image);
    const bool direct = image->bits_per_pixel == 32;
    std::int32_t left = part.right, top = part.bottom, right = part.left, bottom = part.top;
    for (std::int32_t y = part.top; y < part.bottom; ++y) {
        const std::size_t row = std::size_t(y) * std::size_t(surface.width);
        for (std::int32_t x = part.left; x < part.right; ++x) {
            const std::uint32_t colour = surface.pixels[row + std::size_t(x)];
            std::uint32_t& sent = window->shown[row + std::size_t(x)];
            if (!force && colour == sent) {
                continue;
            }
            sent = colour;
            if (direct) {
                reinterpret_cast<std::uint32_t*>(image->data + std::size_t(y) * std::size_t(image->bytes_per_line))[x] =
                    std::uint32_t(format.convert(colour));
            } else {
                XPutPixel(image, x, y, format.convert(colour));
            }
            left = std::min(left, x);
            right = std::max(right, x + 1);
            top = std::min(top, y);
            bottom = std::max(bottom, y + 1);
        }
    }
    if (left >= right || top >= bottom) {
        return;
    }
    ErrorTrap trap;
    XPutImage(display, window->id, window->gc, image, left, top, left, top, unsigned(right - left),
              unsigned(bottom - top));
    if (right == surface.width || bottom == surface.height) {
        fillMargins(window); // the edge colours changed
    }
    // Waited for, so that what the host (or anyone) reads back from the
    // window afterwards is what was drawn: one round trip per update.
    XSync(display, False);
}

// Paints what lies beyond the surface in the X window with the surface's
// edge colours: each row's last pixel to the right, the last row downwards
// (so the editor's background continues, strips and gradients included).
void fillMargins(PlatformWindow* window) {
    const PlatformImage& surface = window->surface;
    const std::int32_t w = surface.width, h = surface.height;
    if (!window->alive || window->image == nullptr || (window->width <= w && window->height <= h)) {
        return;
    }
    PixelFormat format(window->image);
    auto edge = [&surface, w, h](std::int32_t x, std::int32_t y) {
        return surface.pixels[std::size_t(std::min(y, h - 1)) * std::size_t(w) + std::size_t(std::min(x, w - 1))];
    };
    ErrorTrap trap;
    // Runs of one colour, one rectangle each.
    auto fill = [&](std::int32_t count, auto colourAt, auto rectangle) {
        for (std::int32_t start = 0; start < count;) {
            const std::uint32_t colour = colourAt(start);
            std::int32_t end = start + 1;
            while (end < count && colourAt(end) == colour) {
                ++end;
            }
            XSetForeground(display, window->gc, format.convert(colour));
            rectangle(start, end - start);
            start = end;
        }
    };
    if (window->width > w) {
        fill(
            h, [&](std::int32_t y) { return edge(w - 1, y); },
            [&](std::int32_t y, std::int32_t rows) {
                XFillRectangle(display, window->id, window->gc, w, y, unsigned(window->width - w), unsigned(rows));
            });
    }
    if (window->height > h) {
        fill(
            window->width, [&](std::int32_t x) { return edge(x, h - 1); },
            [&](std::int32_t x, std::int32_t columns) {
                XFillRectangle(display, window->id, window->gc, x, h, unsigned(columns), unsigned(window->height - h));
            });
    }
}

// The window covers its parent when the parent is larger than the surface
// (a host may size its window by other means than the editor's size).
void followParent(PlatformWindow* window, std::int32_t parentWidth, std::int32_t parentHeight) {
    const std::int32_t width = std::max(parentWidth, window->surface.width);
    const std::int32_t height = std::max(parentHeight, window->surface.height);
    if (window->alive && (width != window->width || height != window->height)) {
        ErrorTrap trap;
        XResizeWindow(display, window->id, unsigned(width), unsigned(height));
        XFlush(display);
        window->width = width;
        window->height = height;
    }
}

void paint(PlatformWindow* window) {
    Rect area = window->invalid;
    window->invalid = Rect();
    if (!window->alive || area.width() <= 0 || area.height() <= 0) {
        return;
    }
    const Rect inside(std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, window->surface.width),
                      std::min(area.bottom, window->surface.height));
    if (window->frame != nullptr && inside.width() > 0 && inside.height() > 0) {
        PlatformDevice* device = raster::newDevice();
        device->image = &window->surface;
        device->window = window;
        device->clip = inside;
        device->hasClip = true;
        window->frame->platformPaint(device, inside);
        delete device;
    }
    show(window, inside, true);
    if (area.right > window->surface.width || area.bottom > window->surface.height) {
        ErrorTrap trap;
        fillMargins(window);
        XSync(display, False);
    }
}

void expose(PlatformWindow* window, const XExposeEvent& event) {
    Rect wanted(event.x, event.y, event.x + event.width, event.y + event.height);
    Rect& pending = window->invalid;
    if (pending.width() <= 0 || pending.height() <= 0) {
        pending = wanted;
    } else {
        pending = Rect(std::min(pending.left, wanted.left), std::min(pending.top, wanted.top),
                       std::max(pending.right, wanted.right), std::max(pending.bottom, wanted.bottom));
    }
}

// What a press reports, in the toolkit's bits: the pressed button and those
// already down (X numbers them after the user's pointer mapping, so 1 is the
// primary one), and the modifiers, all as they were at the press.
std::int32_t pressButtons(const XButtonEvent& event) {
    using namespace platform;
    const unsigned state = event.state;
    std::int32_t buttons = 0;
    buttons |= event.button == Button1 || (state & Button1Mask) != 0 ? pressPrimary : 0;
    buttons |= event.button == Button2 || (state & Button2Mask) != 0 ? pressMiddle : 0;
    buttons |= event.button == Button3 || (state & Button3Mask) != 0 ? pressSecondary : 0;
    buttons |= (state & ShiftMask) != 0 ? pressShift : 0;
    buttons |= (state & ControlMask) != 0 ? pressControl : 0;
    buttons |= (state & Mod1Mask) != 0 ? pressAlt : 0;
    return buttons;
}

// Window events to toolkit calls: the window procedure of this backend.
// Button presses are handed on only outside another press's handling.
void handle(const XEvent& event) {
    switch (event.type) {
    case Expose:
        if (PlatformWindow* window = findWindow(event.xexpose.window)) {
            expose(window, event.xexpose);
        }
        break;
    case ConfigureNotify: {
        const XConfigureEvent& configure = event.xconfigure;
        PlatformWindow* window = findWindow(configure.window);
        if (window != nullptr && (configure.width != window->width || configure.height != window->height)) {
            // Resized by the host: repainted whole, whichever of this and
            // its exposure is read first.
            window->width = configure.width;
            window->height = configure.height;
            XExposeEvent all{};
            all.width = configure.width;
            all.height = configure.height;
            expose(window, all);
        }
        for (auto& child : windows) {
            if (child->alive && child->parent == configure.window) {
                followParent(child.get(), configure.width, configure.height);
            }
        }
        break;
    }
    case DestroyNotify:
        if (PlatformWindow* window = findWindow(event.xdestroywindow.window)) {
            // The host destroyed its window and ours with it.
            window->alive = false;
            window->invalid = Rect();
            window->pressesPending.clear();
            if (window->owner != std::this_thread::get_id()) {
                window->destroyedPending = true;
            } else if (window->frame != nullptr) {
                window->frame->platformWindowDestroyed();
            }
        }
        break;
    case ButtonPress: {
        // Buttons 4 to 7 are wheel steps, which reach the editor from the host.
        const unsigned button = event.xbutton.button;
        PlatformWindow* window = findWindow(event.xbutton.window);
        if (window == nullptr || window->frame == nullptr || button < Button1 || button > Button3) {
            break;
        }
        const Point where(event.xbutton.x, event.xbutton.y);
        const std::int32_t buttons = pressButtons(event.xbutton);
        if (window->owner != std::this_thread::get_id()) {
            window->pressesPending.push_back({where, buttons});
            break;
        }
        ++notificationDepth;
        window->frame->platformButtonDown(where, buttons);
        --notificationDepth; // the window may be gone now
        break;
    }
    default:
        break;
    }
}

// Takes the pending exposures and destructions out of the queue, leaving
// everything else in order.
void collectPaintAndDestroy() {
    XEvent event;
    while (XCheckTypedEvent(display, DestroyNotify, &event)) {
        handle(event);
    }
    while (XCheckTypedEvent(display, Expose, &event)) {
        handle(event);
    }
}

PlatformWindow* firstWindowToPaint() {
    const std::thread::id self = std::this_thread::get_id();
    for (auto& window : windows) {
        if (window->owner == self && window->alive && window->invalid.width() > 0 && window->invalid.height() > 0) {
            return window.get();
        }
    }
    return nullptr;
}

// Hands the calling thread's frames what arrived for them on other threads:
// destructions always, presses only outside another press's handling.
void deliverWaiting() {
    const std::thread::id self = std::this_thread::get_id();
    for (std::size_t i = 0; i < windows.size(); ++i) {
        PlatformWindow* window = windows[i].get();
        if (window->owner != self) {
            continue;
        }
        if (window->destroyedPending) {
            window->destroyedPending = false;
            if (window->frame != nullptr) {
                window->frame->platformWindowDestroyed();
            }
        }
        while (notificationDepth == 0 && i < windows.size() && windows[i].get() == window &&
               !window->pressesPending.empty() && window->frame != nullptr) {
            const PlatformWindow::Press press = window->pressesPending.front();
            window->pressesPending.erase(window->pressesPending.begin());
            ++notificationDepth;
            window->frame->platformButtonDown(press.where, press.buttons);
            --notificationDepth;
        }
    }
}

void applyCursor() {
    const bool hidden = cursorShowCount < 0;
    if (hidden && blankCursor == None) {
        static const char noBits[1] = {0};
        Pixmap empty = XCreateBitmapFromData(display, pointerRoot(), noBits, 1, 1);
        XColor black{};
        blankCursor = XCreatePixmapCursor(display, empty, empty, &black, &black, 0, 0);
        XFreePixmap(display, empty);
    }
    const Cursor cursor = hidden ? blankCursor : None;
    for (auto& window : windows) {
        if (window->alive) {
            XDefineCursor(display, window->id, cursor);
        }
    }
    // A drag holds the pointer grab that the press started: its cursor is the
    // one shown wherever the pointer goes. Without such a grab this does nothing.
    XChangeActivePointerGrab(display, ButtonPressMask, cursor, CurrentTime);
    XSync(display, False);
}

} // namespace

namespace platform {

std::uint32_t tickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint32_t(std::uint64_t(now.tv_sec) * 1000u + std::uint64_t(now.tv_nsec) / 1000000u);
}

void sleepMs(std::uint32_t milliseconds) {
    timespec left{time_t(milliseconds / 1000u), long(milliseconds % 1000u) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

bool dispatchOnePaintMessage() {
    Guard guard(connectionLock);
    if (display == nullptr) {
        return false;
    }
    ErrorTrap trap;
    collectPaintAndDestroy();
    PlatformWindow* window = firstWindowToPaint();
    if (window == nullptr) {
        return false;
    }
    paint(window);
    return true;
}

void dispatchPendingEvents() {
    Guard guard(connectionLock);
    if (display == nullptr) {
        return;
    }
    ErrorTrap trap;
    deliverWaiting();
    if (notificationDepth == 0) {
        while (display != nullptr && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            handle(event);
        }
        if (display == nullptr) {
            return; // a press handler closed the last editor window
        }
    }
    collectPaintAndDestroy();
    while (PlatformWindow* window = firstWindowToPaint()) {
        paint(window);
    }
}

// Nothing to initialise: there is no drop target on X11.
bool oleInitialize() { return true; }
void oleUninitialize() {}

// X reports buttons after applying the user's pointer mapping: button 1 is
// the primary button whichever physical button it is, so it reports as the
// unswapped left button and mouseButtonsSwapped says false.
std::uint32_t asyncKeyState() {
    Guard guard(connectionLock);
    if (display == nullptr) {
        return 0;
    }
    ErrorTrap trap;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display, pointerRoot(), &root, &child, &rootX, &rootY, &windowX, &windowY, &mask)) {
        return 0;
    }
    std::uint32_t bits = 0;
    bits |= (mask & Button1Mask) != 0 ? std::uint32_t(physicalLeft) : 0u;
    bits |= (mask & Button2Mask) != 0 ? std::uint32_t(physicalMiddle) : 0u;
    bits |= (mask & Button3Mask) != 0 ? std::uint32_t(physicalRight) : 0u;
    bits |= (mask & ShiftMask) != 0 ? std::uint32_t(keyShift) : 0u;
    bits |= (mask & ControlMask) != 0 ? std::uint32_t(keyControl) : 0u;
    bits |= (mask & Mod1Mask) != 0 ? std::uint32_t(keyAlt) : 0u;
    return bits;
}

bool mouseButtonsSwapped() { return false; }

Point cursorScreenPosition() {
    Guard guard(connectionLock);
    if (display == nullptr) {
        return Point();
    }
    ErrorTrap trap;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned int mask = 0;
    XQueryPointer(display, pointerRoot(), &root, &child, &rootX, &rootY, &windowX, &windowY, &mask);
    return Point(rootX, rootY);
}

void setCursorScreenPosition(const Point& position) {
    Guard guard(connectionLock);
    if (display == nullptr) {
        return;
    }
    ErrorTrap trap;
    XWarpPointer(display, None, pointerRoot(), 0, 0, 0, 0, position.h, position.v);
    XSync(display, False);
}

void showCursor(bool show) {
    Guard guard(connectionLock);
    const bool wasHidden = cursorShowCount < 0;
    cursorShowCount += show ? 1 : -1;
    if (display != nullptr && wasHidden != (cursorShowCount < 0)) {
        ErrorTrap trap;
        applyCursor();
    }
}

void setModuleHandle(void* handle) { module.store(handle, std::memory_order_release); }

void* moduleHandle() { return module.load(std::memory_order_acquire); }

// The window class is this backend's cue to connect: the first class opens
// the display, the last one going away (with the last window) closes it.
bool registerWindowClass(const char* className) {
    Guard guard(connectionLock);
    if (!openDisplay()) {
        return false;
    }
    registeredClasses.insert(className);
    return true;
}

void unregisterWindowClass(const char* className) {
    Guard guard(connectionLock);
    registeredClasses.erase(className);
    closeDisplayWhenUnused();
}

WindowHandle createChildWindow(const char* className, const char* title, WindowHandle parent, std::int32_t width,
                               std::int32_t height, Frame* frame) {
    Guard guard(connectionLock);
    if (display == nullptr || parent == nullptr || registeredClasses.count(className) == 0 || width <= 0 ||
        height <= 0) {
        return nullptr;
    }
    ErrorTrap trap;
    const std::uint32_t errorsBefore = errors;
    const Window parentId = static_cast<Window>(reinterpret_cast<std::uintptr_t>(parent));
    XWindowAttributes parentAttributes{};
    if (!XGetWindowAttributes(display, parentId, &parentAttributes) || parentAttributes.visual == nullptr ||
        parentAttributes.visual->c_class != TrueColor) {
        return nullptr;
    }
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None; // no erase before a paint: nothing flickers
    attributes.border_pixel = 0;
    attributes.colormap = parentAttributes.colormap;
    attributes.event_mask = windowEvents;
    const Window id = XCreateWindow(display, parentId, 0, 0, unsigned(width), unsigned(height), 0,
                                    parentAttributes.depth, InputOutput, parentAttributes.visual,
                                    CWBackPixmap | CWBorderPixel | CWColormap | CWEventMask, &attributes);
    XSync(display, False);
    if (id == 0 || errors != errorsBefore) {
        return nullptr;
    }
    XStoreName(display, id, title);
    XClassHint hint{const_cast<char*>(title), const_cast<char*>(className)};
    XSetClassHint(display, id, &hint);
    // The editor's exact, fixed size, for hosts that size their window from
    // the embedded one's hints.
    XSizeHints* sizeHints = XAllocSizeHints();
    if (sizeHints != nullptr) {
        sizeHints->flags = PMinSize | PMaxSize | PBaseSize;
        sizeHints->min_width = sizeHints->max_width = sizeHints->base_width = width;
        sizeHints->min_height = sizeHints->max_height = sizeHints->base_height = height;
        XSetWMNormalHints(display, id, sizeHints);
        XFree(sizeHints);
    }
    // Told of the parent's size changes (our own mask on the host's window:
    // the host's stays as it is).
    XSelectInput(display, parentId, StructureNotifyMask);

    auto window = std::make_unique<PlatformWindow>();
    window->id = id;
    window->root = parentAttributes.root;
    window->parent = parentId;
    window->width = width;
    window->height = height;
    window->frame = frame;
    window->surface = PlatformImage(width, height, false);
    std::fill(window->surface.pixels.begin(), window->surface.pixels.end(), buttonFace);
    window->shown = window->surface.pixels;
    window->gc = XCreateGC(display, id, 0, nullptr);
    window->image = XCreateImage(display, parentAttributes.visual, unsigned(parentAttributes.depth), ZPixmap, 0,
                                 nullptr, unsigned(width), unsigned(height), 32, 0);
    if (window->image != nullptr) {
        window->image->data =
            static_cast<char*>(std::calloc(std::size_t(window->image->bytes_per_line) * std::size_t(height), 1));
        if (window->image->bits_per_pixel == 32) {
            // Written as native 32-bit words; Xlib swaps for the server if it must.
            const std::uint32_t probe = 1;
            window->image->byte_order = *reinterpret_cast<const unsigned char*>(&probe) == 1 ? LSBFirst : MSBFirst;
        }
    }
    if (window->image == nullptr || window->image->data == nullptr) {
        if (window->image != nullptr) {
            XDestroyImage(window->image);
        }
        XFreeGC(display, window->gc);
        XDestroyWindow(display, id);
        XSync(display, False);
        return nullptr;
    }
    XMapWindow(display, id);
    followParent(window.get(), parentAttributes.width, parentAttributes.height);
    XFlush(display);
    windows.push_back(std::move(window));
    return windows.back().get();
}

void setWindowFrame(WindowHandle window, Frame* frame) {
    Guard guard(connectionLock);
    if (window != nullptr) {
        window->frame = frame;
    }
}

void destroyWindow(WindowHandle window) {
    Guard guard(connectionLock);
    auto found = std::find_if(windows.begin(), windows.end(),
                              [window](const std::unique_ptr<PlatformWindow>& w) { return w.get() == window; });
    if (found == windows.end()) {
        return;
    }
    {
        ErrorTrap trap;
        if (window->alive) { // not when the host destroyed it with its own
            XDestroyWindow(display, window->id);
        }
        XFreeGC(display, window->gc);
        XDestroyImage(window->image);
        XSync(display, False);
    }
    windows.erase(found);
    closeDisplayWhenUnused();
}

Rect windowScreenRect(WindowHandle window) {
    Guard guard(connectionLock);
    if (window == nullptr || !window->alive || display == nullptr) {
        return Rect();
    }
    ErrorTrap trap;
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display, window->id, window->root, 0, 0, &x, &y, &child)) {
        return Rect();
    }
    return Rect(x, y, x + window->surface.width, y + window->surface.height);
}

DeviceHandle windowDevice(WindowHandle window) {
    Guard guard(connectionLock);
    if (window == nullptr || !window->alive) {
        return nullptr;
    }
    PlatformDevice* device = raster::newDevice();
    device->image = &window->surface;
    device->window = window;
    return device;
}

// Drawing outside a paint is shown when its device goes back.
void releaseWindowDevice(WindowHandle window, DeviceHandle device) {
    Guard guard(connectionLock);
    delete device;
    if (window != nullptr) {
        show(window, Rect(0, 0, window->surface.width, window->surface.height), false);
    }
}

// No drag and drop onto the editor on X11: no view consumes drops.
bool registerDropTarget(WindowHandle, Frame*) { return false; }
void revokeDropTarget(WindowHandle) {}

} // namespace platform

namespace x11 {

_XDisplay* connection() {
    Guard guard(connectionLock);
    return display;
}

std::uint32_t errorCount() {
    Guard guard(connectionLock);
    return errors;
}

XWindow windowId(WindowHandle window) {
    Guard guard(connectionLock);
    for (auto& w : windows) {
        if (w.get() == window && w->alive) {
            return w->id;
        }
    }
    return 0;
}

bool cursorHidden() {
    Guard guard(connectionLock);
    return cursorShowCount < 0;
}

} // namespace x11
