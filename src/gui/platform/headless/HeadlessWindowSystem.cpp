// The headless window system: windows that are raster surfaces, whose input,
// clock and paint requests tests script. Its window procedure (deliver) is
// the one place where window notifications become toolkit calls. Drawing is
// the raster surface's.
#if !defined(ORVANTA_GUI_WINDOW_SYSTEM_HEADLESS)
#error "the headless window system is built only with the raster surface"
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gui/Frame.h"
#include "gui/Platform.h"
#include "gui/platform/WindowSystem.h"
#include "gui/platform/headless/HeadlessPlatform.h"
#include "gui/platform/raster/RasterTypes.h"

// A headless window: a surface of its client size at a screen position. Its
// fields belong to the thread that created it, except `children`, which the
// registry's lock guards.
struct PlatformWindow {
    // The class name the window was created with; createChildWindow checks it against
    // registeredClasses only at creation, while host windows carry "host" without any
    // registration.
    std::string className;
    // Captured when the record is constructed; dispatchOnePaintMessage delivers paints only for
    // windows whose owner is the calling thread.
    std::thread::id owner = std::this_thread::get_id();
    // Null for host windows; destroy uses it to unlink the window from its parent's children.
    PlatformWindow* parent = nullptr;
    std::vector<PlatformWindow*> children;
    Rect screen; // exclusive right and bottom
    // Receives the destroyed, paint and buttonDown notifications through deliver, and the drops
    // from dropText and dropFiles; while it is null, deliver skips the frame.
    Frame* frame = nullptr;
    // The client-size pixels that window and paint devices draw into; destroy replaces it with an
    // empty image.
    PlatformImage surface{0, 0, false};
    // invalidate grows this to the bounding box of every requested area; a paint takes it and
    // resets it before calling the frame.
    Rect invalid; // empty when nothing is pending
    // Cleared by destroy; the record itself stays in windows, so stale handles still point at
    // valid memory and the entry points check this flag instead.
    bool alive = true;
    // Set by registerDropTarget and cleared by revokeDropTarget; dropText and dropFiles refuse a
    // window without it.
    bool dropTarget = false;
};

namespace {

// The window class background ("button face").
constexpr std::uint32_t buttonFace = 0xF0F0F0;

// The process's windows and classes, shared by every GUI thread.
std::mutex registryLock;
// A set, so registering a name that is already present reports false.
std::set<std::string> registeredClasses;
// Creation order here is also the order in which dispatchOnePaintMessage searches, so earlier
// windows paint first.
std::vector<std::unique_ptr<PlatformWindow>> windows; // kept until exit: stale handles stay harmless
// The clock and the OLE count: every GUI thread's pump and frames use them.
std::mutex stateLock;
// Atomic rather than under a lock: setModuleHandle and moduleHandle pair a release store with an
// acquire load.
std::atomic<void*> module{nullptr};
enum class Message { destroyed, paint, buttonDown };

// Window notifications to toolkit calls, as the platform's window procedure would.
void deliver(PlatformWindow* window, Message message, const Point& where = Point(), std::int32_t buttons = 0) {
    // Read once up front; a null frame makes every notification a no-op, except that a paint still
    // clears the pending area.
    Frame* frame = window->frame;
    switch (message) {
    case Message::destroyed:
        if (frame != nullptr) {
            frame->platformWindowDestroyed();
        }
        break;
    case Message::paint: {
        // Taken and cleared before painting, so anything the frame invalidates during
        // platformPaint is queued for the next paint rather than lost.
        Rect area = window->invalid;
        window->invalid = Rect();
        if (frame == nullptr || area.width() <= 0 || area.height() <= 0) {
            break;
        }
        // A temporary device clipped to the invalid area, so drawing outside that area leaves the
        // surface unchanged; it is freed as soon as the frame returns.
        PlatformDevice* device = raster::newDevice();
        device->image = &window->surface;
        device->window = window;
        device->clip = area;
        device->hasClip = true;
        frame->platformPaint(device, area);
        delete device;
        break;
    }
    case Message::buttonDown:
        if (frame != nullptr) {
            frame->platformButtonDown(where, buttons);
        }
        break;
    }
}

// Destroys the children depth-first before the window itself, so each frame hears
// platformWindowDestroyed for its children first; a null or already destroyed window returns at
// once, so repeated destruction is harmless.
void destroy(PlatformWindow* window) {
    if (window == nullptr || !window->alive) {
        return;
    }
    // The child list is copied under the lock because each child's destroy takes the lock to erase
    // itself from this very vector.
    std::vector<PlatformWindow*> children;
    {
        std::lock_guard<std::mutex> lock(registryLock);
        children = window->children;
    }
    for (PlatformWindow* child : children) {
        destroy(child);
    }
    // alive is still true while the frame is notified; it is cleared only afterwards.
    deliver(window, Message::destroyed);
    window->alive = false;
    window->invalid = Rect();
    window->surface = PlatformImage(0, 0, false);
    std::lock_guard<std::mutex> lock(registryLock);
    // Unlinking from the parent keeps firstChild and the parent's own later destroy from seeing
    // this window.
    if (window->parent != nullptr) {
        auto& siblings = window->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
    }
    window->children.clear();
}

} // namespace

namespace platform {

void setModuleHandle(void* handle) { module.store(handle, std::memory_order_release); }

void* moduleHandle() { return module.load(std::memory_order_acquire); }

// Clock, sleep, paint pump and OLE: scripted.
std::uint32_t tickCount() {
    std::lock_guard<std::mutex> lock(stateLock);
    return headless::clock().now;
}

// Advances the scripted clock instead of sleeping: with now at 1000, sleepMs(16) makes tickCount
// return 1016 and adds 16 to slept. The hook is copied under the lock and called after the lock is
// released, so it can call tickCount or sleepMs without deadlocking.
void sleepMs(std::uint32_t milliseconds) {
    std::function<void(std::uint32_t)> onSleep;
    {
        std::lock_guard<std::mutex> lock(stateLock);
        headless::Clock& clock = headless::clock();
        clock.now += milliseconds;
        clock.slept += milliseconds;
        onSleep = clock.onSleep;
    }
    if (onSleep) {
        onSleep(milliseconds);
    }
}

// Like the platform's message queue, each thread sees the paints of its own windows only.
bool dispatchOnePaintMessage() {
    // Finds the first live window of the calling thread that has a non-empty invalid area; the
    // search holds the registry lock, but deliver runs after the lock is released, so the frame's
    // paint code can call functions here that take it.
    PlatformWindow* found = nullptr;
    {
        std::lock_guard<std::mutex> lock(registryLock);
        const std::thread::id self = std::this_thread::get_id();
        for (auto& window : windows) {
            if (window->owner == self && window->alive && window->invalid.width() > 0 && window->invalid.height() > 0) {
                found = window.get();
                break;
            }
        }
    }
    if (found == nullptr) {
        return false;
    }
    deliver(found, Message::paint);
    return true;
}

// Scripted windows deliver their notifications at once: nothing waits.
void dispatchPendingEvents() {}

// Counts successful initializations in outstanding; with failInitialize set it returns false and
// leaves the count unchanged, so the count balances only when oleUninitialize follows a true
// result.
bool oleInitialize() {
    std::lock_guard<std::mutex> lock(stateLock);
    headless::OleState& state = headless::ole();
    if (state.failInitialize) {
        return false;
    }
    ++state.outstanding;
    return true;
}

void oleUninitialize() {
    std::lock_guard<std::mutex> lock(stateLock);
    --headless::ole().outstanding;
}

// Each poll is counted and runs onPoll before any state is read, so a script can change buttons or
// modifiers from the hook and this same poll reports the change.
std::uint32_t asyncKeyState() {
    headless::InputState& state = headless::input();
    ++state.polls;
    if (state.onPoll) {
        state.onPoll();
    }
    std::uint32_t bits = 0;
    // Physical buttons are reported unswapped; the swap is applied in pressButton.
    bits |= state.left ? std::uint32_t(physicalLeft) : 0u;
    bits |= state.middle ? std::uint32_t(physicalMiddle) : 0u;
    bits |= state.right ? std::uint32_t(physicalRight) : 0u;
    bits |= state.shift ? std::uint32_t(keyShift) : 0u;
    bits |= state.control ? std::uint32_t(keyControl) : 0u;
    bits |= state.alt ? std::uint32_t(keyAlt) : 0u;
    return bits;
}

bool mouseButtonsSwapped() { return headless::input().buttonsSwapped; }
Point cursorScreenPosition() { return headless::input().cursor; }
void setCursorScreenPosition(const Point& position) { headless::input().cursor = position; }

// A counter rather than a flag: two hides need two shows to return to the starting count.
void showCursor(bool show) { headless::input().cursorShowCount += show ? 1 : -1; }

bool registerWindowClass(const char* className) {
    std::lock_guard<std::mutex> lock(registryLock);
    return registeredClasses.insert(className).second;
}

void unregisterWindowClass(const char* className) {
    std::lock_guard<std::mutex> lock(registryLock);
    registeredClasses.erase(className);
}

// Returns null for a missing or destroyed parent or an unregistered class. The child is placed at
// the parent's screen top-left: a parent at (100, 50) and a 30x20 child give the screen rect (100,
// 50, 130, 70). The surface starts filled with the class background and wholly invalid, so the
// first paintPending paints it.
WindowHandle createChildWindow(const char* className, const char*, WindowHandle parent, std::int32_t width,
                               std::int32_t height, Frame* frame) {
    std::lock_guard<std::mutex> lock(registryLock);
    if (parent == nullptr || !parent->alive || registeredClasses.count(className) == 0) {
        return nullptr;
    }
    auto window = std::make_unique<PlatformWindow>();
    window->className = className;
    window->parent = parent;
    window->screen =
        Rect(parent->screen.left, parent->screen.top, parent->screen.left + width, parent->screen.top + height);
    window->surface = PlatformImage(width, height, false);
    std::fill(window->surface.pixels.begin(), window->surface.pixels.end(), buttonFace);
    window->frame = frame;
    window->invalid = Rect(0, 0, width, height);
    // The child is added to the parent's children and to the global list while the lock is still
    // held.
    parent->children.push_back(window.get());
    windows.push_back(std::move(window));
    return windows.back().get();
}

// Ignored for a destroyed window, so a dead window cannot be given a frame again.
void setWindowFrame(WindowHandle window, Frame* frame) {
    if (window != nullptr && window->alive) {
        window->frame = frame;
    }
}

void destroyWindow(WindowHandle window) { destroy(window); }

Rect windowScreenRect(WindowHandle window) { return window != nullptr ? window->screen : Rect(); }

// An unclipped device on the window's surface, unlike the paint device; because device->window is
// set, selectImage refuses to swap its image. Free it with releaseWindowDevice.
DeviceHandle windowDevice(WindowHandle window) {
    if (window == nullptr || !window->alive) {
        return nullptr;
    }
    PlatformDevice* device = raster::newDevice();
    device->image = &window->surface;
    device->window = window;
    return device;
}

// Frees only the device, never the surface it points at.
void releaseWindowDevice(WindowHandle, DeviceHandle device) { delete device; }

// Only marks the window; drops arrive when a test calls dropText or dropFiles, and they go to
// window->frame, not to the frame passed here.
bool registerDropTarget(WindowHandle window, Frame*) {
    if (window == nullptr || !window->alive) {
        return false;
    }
    window->dropTarget = true;
    return true;
}

void revokeDropTarget(WindowHandle window) {
    if (window != nullptr) {
        window->dropTarget = false;
    }
}

} // namespace platform

namespace headless {

// Function-local statics, created on the first call and shared by the whole process.
InputState& input() {
    static InputState state;
    return state;
}

Clock& clock() {
    static Clock state;
    return state;
}

OleState& ole() {
    static OleState state;
    return state;
}

// A view of the live surface rather than a copy: it sees later drawing and is stale once the
// surface is replaced, as destroy does.
PixelView pixelsOf(WindowHandle window) {
    if (window == nullptr || !window->alive) {
        return {};
    }
    return {window->surface.width, window->surface.height, window->surface.pixels.data()};
}

// A top-level window with no parent, frame or class check, used as the parent for
// createChildWindow; its invalid area starts empty.
WindowHandle createHostWindow(const Rect& screenRect) {
    auto window = std::make_unique<PlatformWindow>();
    window->className = "host";
    window->screen = screenRect;
    window->surface = PlatformImage(screenRect.width(), screenRect.height(), false);
    std::lock_guard<std::mutex> lock(registryLock);
    windows.push_back(std::move(window));
    return windows.back().get();
}

void destroyHostWindow(WindowHandle window) { destroy(window); }

// Moves the window so that its top-left lands on screenTopLeft and shifts every descendant by the
// same delta: a host moved from (100, 50) to (120, 40) gives dh 20 and dv -10, so a child at (110,
// 60) goes to (130, 50). Surfaces and client coordinates are untouched.
void moveWindow(WindowHandle window, const Point& screenTopLeft) {
    if (window == nullptr) {
        return;
    }
    std::int32_t dh = screenTopLeft.h - window->screen.left, dv = screenTopLeft.v - window->screen.top;
    window->screen.offset(dh, dv);
    for (PlatformWindow* child : window->children) {
        moveWindow(child, Point(child->screen.left + dh, child->screen.top + dv));
    }
}

bool isWindowAlive(WindowHandle window) { return window != nullptr && window->alive; }

bool isWindowClassRegistered(const char* className) {
    std::lock_guard<std::mutex> lock(registryLock);
    return registeredClasses.count(className) != 0;
}

// The earliest created child still alive, since destroy removes children from the list.
WindowHandle firstChild(WindowHandle parent) {
    std::lock_guard<std::mutex> lock(registryLock);
    return parent != nullptr && !parent->children.empty() ? parent->children.front() : nullptr;
}

// An empty area stands for the whole surface. The pending area grows to the bounding box of the
// old and new areas, so pending (0, 0, 10, 10) plus (20, 5, 30, 15) becomes (0, 0, 30, 15);
// nothing is drawn until a paint is dispatched.
void invalidate(WindowHandle window, const Rect& area) {
    if (window == nullptr || !window->alive) {
        return;
    }
    Rect whole(0, 0, window->surface.width, window->surface.height);
    Rect wanted = area.width() > 0 && area.height() > 0 ? area : whole;
    Rect& pending = window->invalid;
    if (pending.width() <= 0 || pending.height() <= 0) {
        pending = wanted;
    } else {
        pending = Rect(std::min(pending.left, wanted.left), std::min(pending.top, wanted.top),
                       std::max(pending.right, wanted.right), std::max(pending.bottom, wanted.bottom));
    }
}

// Loops until the calling thread has no pending paint and returns how many paints ran; a window
// that the frame invalidates during a paint is painted again in the same loop.
std::int32_t paintPending() {
    std::int32_t count = 0;
    while (platform::dispatchOnePaintMessage()) {
        ++count;
    }
    return count;
}

// Moves the cursor to the screen point under clientPoint and latches the pressed buttons (1 left,
// 2 middle, 4 right) into the input state; buttons already down stay down, because nothing here
// releases them.
void pressButton(WindowHandle window, const Point& clientPoint, std::int32_t physicalButton) {
    if (window == nullptr || !window->alive) {
        return;
    }
    InputState& state = input();
    state.cursor = Point(window->screen.left + clientPoint.h, window->screen.top + clientPoint.v);
    state.left = state.left || (physicalButton & 1) != 0;
    state.middle = state.middle || (physicalButton & 2) != 0;
    state.right = state.right || (physicalButton & 4) != 0;
    // What the press reports: the buttons down with it, as primary and
    // secondary after the user's swap, and the modifiers held at that moment.
    const bool swapped = state.buttonsSwapped;
    using namespace platform;
    std::int32_t buttons = 0;
    // With buttons swapped, a left press reports pressSecondary and a right press reports
    // pressPrimary.
    buttons |= state.left ? (swapped ? pressSecondary : pressPrimary) : 0;
    buttons |= state.right ? (swapped ? pressPrimary : pressSecondary) : 0;
    buttons |= state.middle ? pressMiddle : 0;
    buttons |= (state.shift ? pressShift : 0) | (state.control ? pressControl : 0) | (state.alt ? pressAlt : 0);
    deliver(window, Message::buttonDown, clientPoint, buttons);
}

// Hands the text to onDrop as a single item of blockSize bytes, at the frame's current location;
// it returns false without calling the frame for dead, unregistered or frameless windows, null
// text or a zero size.
bool dropText(WindowHandle window, const char* text, std::size_t blockSize) {
    if (window == nullptr || !window->alive || !window->dropTarget || window->frame == nullptr || text == nullptr ||
        blockSize == 0) {
        return false;
    }
    void* items[1] = {const_cast<char*>(text)};
    Point where;
    window->frame->getCurrentLocation(where);
    return window->frame->onDrop(items, std::int32_t(blockSize), 1, where);
}

bool dropFiles(WindowHandle window, const std::vector<std::string>& names) {
    if (window == nullptr || !window->alive || !window->dropTarget || window->frame == nullptr || names.empty()) {
        return false;
    }
    // Each name is copied into its own nameCapacity-byte buffer; names too long to fit with their
    // terminator are skipped, so onDrop may receive fewer items than names, even none.
    constexpr std::size_t nameCapacity = 1024;
    std::vector<std::unique_ptr<char[]>> copies;
    std::vector<void*> items;
    for (const std::string& name : names) {
        if (name.size() >= nameCapacity) {
            continue;
        }
        std::unique_ptr<char[]> copy(new char[nameCapacity]);
        std::memcpy(copy.get(), name.c_str(), name.size() + 1);
        items.push_back(copy.get());
        // The copies stay alive until onDrop returns and are freed when the function exits.
        copies.push_back(std::move(copy));
    }
    Point where;
    window->frame->getCurrentLocation(where);
    return window->frame->onDrop(items.data(), std::int32_t(items.size()), 0, where);
}

} // namespace headless
