/*
 * Binds a tree of views to a child window of the host window and drives them. The constructor
 * starts OLE and creates the window, whose class is registered once per process and counted across
 * all frames under a lock. Paint and press notifications arrive through platformPaint and
 * platformButtonDown, which wrap the device in a DrawingContext and call drawRect and mouse.
 * Children sit in a realloc-grown array in the order added: drawing walks it forward, while hit
 * tests and key routing walk it backward, so the last added view is on top for both. updateAll
 * repaints dirty views outside the paint cycle through a short-lived WindowContext.
 */
#include "gui/Frame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "gui/Bitmap.h"
#include "gui/DrawingContext.h"
#include "gui/FrameEditor.h"
#include "gui/Platform.h"
#include "gui/platform/WindowSystem.h"

std::mutex Frame::windowClassLock;
// Filled only by the registration that takes the count from zero to one, and left as it is after
// the last unregistration.
char Frame::windowClassName[24] = {};
std::int32_t Frame::windowClassUseCount = 0;
std::atomic<bool> Frame::buttonsSwapped{false};

namespace {

// A context on the frame window for drawing outside the paint cycle.
class WindowContext {
  public:
    // Members are initialised in declaration order (window, device, context), which this list
    // relies on: device reads window, and context reads both. Without a window both handles stay
    // null.
    explicit WindowContext(Frame* frame)
        : window(frame->getWindow()), device(window != nullptr ? platform::windowDevice(window) : nullptr),
          context(new DrawingContext(frame, device, window)) {}
    // The context is deleted before the device it draws on is released.
    ~WindowContext() {
        delete context;
        if (device != nullptr) {
            platform::releaseWindowDevice(window, device);
        }
    }
    // A copy would delete the context and release the device twice.
    WindowContext(const WindowContext&) = delete;
    WindowContext& operator=(const WindowContext&) = delete;
    DrawingContext* get() { return context; }

  private:
    WindowHandle window;
    DeviceHandle device;
    DrawingContext* context;
};

} // namespace

// The OLE result is kept so the destructor uninitialises only after a success. With a null parent
// no window is created, and the frame stays without one.
Frame::Frame(const Rect& size, WindowHandle parentWindow, FrameEditor* editor)
    : View(size), editor(editor), parentWindow(parentWindow) {
    oleInitialised = platform::oleInitialize();
    createWindow(parentWindow);
}

// The drop target is revoked while the window still exists. Children are released before the
// window goes. The window's link to this frame is cleared before it is destroyed, and the class
// use count drops only for a frame that holds a window.
Frame::~Frame() {
    if (dropTargetRegistered && window != nullptr) {
        platform::revokeDropTarget(window);
        dropTargetRegistered = false;
    }
    removeAll(true);
    if (background != nullptr) {
        background->dropReference();
        background = nullptr;
    }
    if (oleInitialised) {
        platform::oleUninitialize();
    }
    if (window != nullptr) {
        platform::setWindowFrame(window, nullptr);
        platform::destroyWindow(window);
        window = nullptr;
        unregisterWindowClass();
    }
}

bool Frame::createWindow(WindowHandle parent) {
    if (parent == nullptr) {
        return false;
    }
    registerWindowClass();
    // Registration comes first because the window is created with the class name that registration
    // filled in; the window takes the frame's own width and height.
    window = platform::createChildWindow(windowClassName, "Window", parent, size.right - size.left,
                                         size.bottom - size.top, this);
    if (window == nullptr) {
        // Keep the class count balanced: a frame without a window never
        // reaches the unregistration in the destructor.
        unregisterWindowClass();
        return true;
    }
    dropTargetRegistered = platform::registerDropTarget(window, this);
    return true;
}

std::int32_t Frame::getWindowClassUseCount() {
    std::lock_guard<std::mutex> lock(windowClassLock);
    return windowClassUseCount;
}

void Frame::registerWindowClass() {
    std::lock_guard<std::mutex> lock(windowClassLock);
    // Only the first user builds the name, registers the class and samples the button swap; later
    // users just add to the count.
    if (windowClassUseCount++ != 0) {
        return;
    }
    // "Plugin" plus eight hex digits and the terminator take 15 of the 24 bytes.
    std::snprintf(windowClassName, sizeof windowClassName, "Plugin%08x",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(platform::moduleHandle())));
    platform::registerWindowClass(windowClassName);
    buttonsSwapped.store(platform::mouseButtonsSwapped(), std::memory_order_relaxed);
}

void Frame::unregisterWindowClass() {
    std::lock_guard<std::mutex> lock(windowClassLock);
    // Only the last user unregisters the class.
    if (--windowClassUseCount == 0) {
        platform::unregisterWindowClass(windowClassName);
    }
}

void Frame::draw(DrawingContext* context) {
    // Clearing this lets updateAll start repainting at idle time.
    firstPaintPending = false;
    if (background != nullptr) {
        // The whole background goes first, then the children in the order added, so later ones
        // paint over earlier ones.
        background->draw(context, Rect(0, 0, background->width, background->height), Point(0, 0));
    }
    for (std::int32_t i = 0; i < childCount; ++i) {
        children[i]->draw(context);
    }
}

void Frame::drawRect(DrawingContext* context, const Rect& area) {
    firstPaintPending = false;
    if (background != nullptr) {
        // The bitmap is read from the same point as the area's corner, so it stays aligned with
        // the window origin: area (10,20,50,60) copies from bitmap point (10,20).
        background->draw(context, area, Point(area.left, area.top));
    }
    for (std::int32_t i = 0; i < childCount; ++i) {
        if (children[i]->touchesArea(area)) {
            children[i]->drawRect(context, area);
        }
    }
}

void Frame::mouse(DrawingContext* context, Point& where) {
    // Any press first takes focus away from the current focus view.
    if (focusView != nullptr) {
        focusView->loseFocus(nullptr);
        focusView = nullptr;
    }
    // -1 stands for no button information when there is no context.
    std::int32_t buttons = context != nullptr ? context->getEventButtons() : -1;
    // At most one child gets the press: the last added mouse-enabled child whose hitTest accepts
    // it.
    for (std::int32_t i = childCount - 1; i >= 0; --i) {
        View* child = children[i];
        if (child->getMouseEnabled() && child->hitTest(where, buttons)) {
            child->mouse(context, where);
            return;
        }
    }
}

void Frame::update(DrawingContext* context) {
    if (!windowOpen) {
        return;
    }
    // A dirty frame redraws everything and returns without asking the children; otherwise each
    // child updates itself.
    if (isDirty()) {
        draw(context);
        setDirty(false);
        return;
    }
    for (std::int32_t i = 0; i < childCount; ++i) {
        children[i]->update(context);
    }
}

std::int32_t Frame::onKeyDown(VstKeyCode& key) {
    if (focusView != nullptr) {
        std::int32_t result = focusView->onKeyDown(key);
        // -1 means not handled; the focus view is asked first, then the children from the last
        // added down.
        if (result != -1) {
            return result;
        }
    }
    for (std::int32_t i = childCount - 1; i >= 0; --i) {
        std::int32_t result = children[i]->onKeyDown(key);
        if (result != -1) {
            return result;
        }
    }
    return -1;
}

// Same routing as onKeyDown.
std::int32_t Frame::onKeyUp(VstKeyCode& key) {
    if (focusView != nullptr) {
        std::int32_t result = focusView->onKeyUp(key);
        if (result != -1) {
            return result;
        }
    }
    for (std::int32_t i = childCount - 1; i >= 0; --i) {
        std::int32_t result = children[i]->onKeyUp(key);
        if (result != -1) {
            return result;
        }
    }
    return -1;
}

bool Frame::onDrop(void** items, std::int32_t count, std::int32_t type, Point& where) {
    if (focusView != nullptr) {
        // Drops are refused while a view holds the focus.
        return false;
    }
    for (std::int32_t i = childCount - 1; i >= 0; --i) {
        View* child = children[i];
        Rect area;
        child->getViewSize(area);
        // The containment test includes the right and bottom edges.
        if (child->getMouseEnabled() && area.contains(where) && child->onDrop(items, count, type, where)) {
            return true;
        }
    }
    return false;
}

bool Frame::onWheel(DrawingContext* context, const Point&, float distance) {
    // The point passed in is ignored; the live cursor position picks both the view and the
    // location.
    View* view = findViewUnderCursor();
    if (view == nullptr) {
        return false;
    }
    Point where;
    getCurrentLocation(where);
    if (context != nullptr) {
        return view->onWheel(context, where, distance);
    }
    // Without a caller's context a window context is built that lives only for this call.
    WindowContext windowContext(this);
    return view->onWheel(windowContext.get(), where, distance);
}

FrameEditor* Frame::getEditor() { return editor; }

bool Frame::addView(View* view) {
    if (childCount == childCapacity) {
        // Grows 20 slots at a time (0, 20, 40...). If realloc fails the old array is kept and the
        // view is not added, so the caller keeps its reference.
        View** grown = static_cast<View**>(std::realloc(children, sizeof(View*) * std::size_t(childCapacity + 20)));
        if (grown == nullptr) {
            return false;
        }
        children = grown;
        childCapacity += 20;
    }
    children[childCount++] = view;
    // The frame is set before attached is called, so the view can reach it from there.
    view->setFrame(this);
    view->attached(this);
    return true;
}

bool Frame::removeView(View* view, bool withRelease) {
    for (std::int32_t i = 0; i < childCount; ++i) {
        if (children[i] == view) {
            // removed is called before the reference is dropped, while the view is still alive.
            view->removed(this);
            if (withRelease) {
                view->dropReference();
            }
            // Later children shift down one slot and keep their order; only the first match is
            // removed.
            std::memmove(children + i, children + i + 1, sizeof(View*) * std::size_t(childCount - i - 1));
            --childCount;
            break;
        }
    }
    return true;
}

bool Frame::removeAll(bool withRelease) {
    // Focus is dropped first because the focus view may be released below.
    if (focusView != nullptr) {
        focusView->loseFocus(nullptr);
        focusView = nullptr;
    }
    for (std::int32_t i = 0; i < childCount; ++i) {
        children[i]->removed(this);
        if (withRelease) {
            children[i]->dropReference();
        }
    }
    // With capacity back at zero the next addView reallocates from null, which acts as a fresh
    // allocation.
    std::free(children);
    children = nullptr;
    childCount = 0;
    childCapacity = 0;
    return true;
}

bool Frame::isChild(View* view) {
    for (std::int32_t i = 0; i < childCount; ++i) {
        if (children[i] == view) {
            return true;
        }
    }
    return false;
}

std::int32_t Frame::getViewCount() { return childCount; }

View* Frame::getView(std::int32_t index) {
    if (index < 0 || index >= childCount) {
        return nullptr;
    }
    return children[index];
}

void Frame::drawView(View* view) {
    WindowContext context(this);
    // A null or foreign view redraws the whole frame.
    if (view != nullptr && isChild(view)) {
        view->draw(context.get());
    } else {
        draw(context.get());
    }
}

void Frame::updateAll() {
    // When nothing is dirty no window device is acquired.
    if (!windowOpen || firstPaintPending || !hasDirtyView()) {
        return;
    }
    WindowContext context(this);
    update(context.get());
}

bool Frame::hasDirtyView() {
    if (isDirty()) {
        return true;
    }
    for (std::int32_t i = 0; i < childCount; ++i) {
        if (children[i]->isDirty()) {
            return true;
        }
    }
    return false;
}

View* Frame::findViewUnderCursor() {
    Point where;
    getCurrentLocation(where);
    // Topmost first, by the view's size rectangle alone.
    for (std::int32_t i = childCount - 1; i >= 0; --i) {
        Rect area;
        children[i]->getViewSize(area);
        if (area.contains(where)) {
            return children[i];
        }
    }
    return nullptr;
}

void Frame::setFocusView(View* view) {
    View* previous = focusView;
    // The new view is already set when the previous one is told it lost focus.
    focusView = view;
    if (previous != nullptr) {
        previous->loseFocus(nullptr);
    }
}

bool Frame::getCurrentLocation(Point& where) {
    where = platform::cursorScreenPosition();
    if (window != nullptr) {
        Rect screen = platform::windowScreenRect(window);
        where.h -= screen.left;
        where.v -= screen.top;
    }
    return true;
}

void Frame::setBackground(Bitmap* bitmap) {
    // Taking the new reference before dropping the old one keeps a bitmap alive when it is set
    // again.
    if (bitmap != nullptr) {
        bitmap->addReference();
    }
    if (background != nullptr) {
        background->dropReference();
    }
    background = bitmap;
}

void Frame::beginEdit(std::int32_t tag) {
    // Without an editor the edit bracket is ignored.
    if (editor != nullptr) {
        editor->beginEdit(tag);
    }
}

void Frame::endEdit(std::int32_t tag) {
    if (editor != nullptr) {
        editor->endEdit(tag);
    }
}

void Frame::platformWindowDestroyed() {
    // Stops update and updateAll from drawing into a window that is gone.
    windowOpen = false;
    parentWindow = nullptr;
}

void Frame::platformPaint(DeviceHandle paintDevice, const Rect& area) {
    // The paint device belongs to the platform's paint cycle; the context only borrows it.
    DrawingContext context(this, paintDevice, window);
    drawRect(&context, area);
}

void Frame::platformButtonDown(const Point& where, std::int32_t buttons) {
    DeviceHandle device = platform::windowDevice(window);
    {
        DrawingContext context(this, device, window);
        // Controls read the press's buttons from the context, as Slider does to tell a reset from
        // a drag.
        context.setEventButtons(buttons);
        Point position = where;
        mouse(&context, position);
    }
    if (device != nullptr) {
        platform::releaseWindowDevice(window, device);
    }
}
