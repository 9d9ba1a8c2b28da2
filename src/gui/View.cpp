/*
 * Base behaviour for every view. Most virtual operations are neutral defaults. The state held here
 * is the size, mouse area, dirty, mouse and transparency flags, links to the frame and parent, and
 * a reference count. A static atomic counts live views, going up in the constructor and down in
 * the destructor. update draws a view only when it is dirty; redraw draws through the frame.
 */
#include "gui/View.h"

#include "gui/Frame.h"

std::atomic<std::int32_t> View::liveViews{0};

// mouseArea starts equal to size, and setViewSize leaves it unchanged.
View::View(const Rect& size) : size(size), mouseArea(size) { liveViews.fetch_add(1, std::memory_order_relaxed); }

View::~View() { liveViews.fetch_sub(1, std::memory_order_relaxed); }

void View::draw(DrawingContext*) { setDirty(false); }

void View::drawRect(DrawingContext* context, const Rect&) { draw(context); }

bool View::touchesArea(const Rect& area) { return size.intersects(area); }

void View::mouse(DrawingContext*, Point&) {}

void View::update(DrawingContext* context) {
    if (isDirty()) {
        draw(context);
        // Cleared again here because an overriding draw may leave the flag set.
        setDirty(false);
    }
}

std::int32_t View::reserved(std::int32_t, std::int32_t) { return 0; }

std::int32_t View::onKeyDown(VstKeyCode&) { return -1; }

std::int32_t View::onKeyUp(VstKeyCode&) { return -1; }

bool View::onDrop(void**, std::int32_t, std::int32_t, Point&) { return false; }

bool View::onWheel(DrawingContext*, const Point&, float) { return false; }

void View::loseFocus(DrawingContext*) {}

void View::takeFocus(DrawingContext*) {}

bool View::isDirty() { return dirty; }

void View::setDirty(bool value) { dirty = value; }

void View::setMouseEnabled(bool enabled) { mouseEnabled = enabled; }

bool View::getMouseEnabled() { return mouseEnabled; }

void View::setMouseArea(const Rect& area) { mouseArea = area; }

// Copies into the caller's rectangle and returns that rectangle.
Rect& View::getMouseArea(Rect& area) {
    area = mouseArea;
    return area;
}

bool View::hitTest(const Point& where, std::int32_t) { return size.contains(where); }

void View::setTransparency(bool value) { transparent = value; }

bool View::getTransparency() { return transparent; }

void View::setViewSize(const Rect& newSize) {
    size = newSize;
    setDirty(true);
}

Rect& View::getViewSize(Rect& area) {
    area = size;
    return area;
}

void View::setParentView(View* parent) { parentView = parent; }

void View::setFrame(Frame* newFrame) { frame = newFrame; }

// Null while no frame is attached.
FrameEditor* View::getEditor() { return frame != nullptr ? frame->getEditor() : nullptr; }

bool View::removed(View*) { return true; }

bool View::attached(View*) { return true; }

// A count at or below zero is returned unchanged and nothing is deleted. A count of 2 becomes 1
// and the view lives. A count of 1 deletes this view, so the caller must not use it afterwards.
std::int32_t View::dropReference() {
    if (referenceCount <= 0) {
        return referenceCount;
    }
    if (--referenceCount == 0) {
        delete this;
        return 0;
    }
    return referenceCount;
}

void View::addReference() { ++referenceCount; }

std::int32_t View::getReferenceCount() { return referenceCount; }

void View::redraw() {
    if (frame != nullptr) {
        frame->drawView(this);
    }
}
