// A rectangular element of the editor window. The virtual operations keep a
// fixed order (subclasses append theirs after getReferenceCount); every base
// implementation is neutral. Views are reference counted, created with a
// count of 1, and destroyed when the count drops from 1 to 0. Window thread only.
#pragma once

#include <atomic>
#include <cstdint>

#include "gui/Point.h"
#include "gui/Rect.h"

class DrawingContext;
class Frame;
class FrameEditor;
struct VstKeyCode; // the host's key record, handed on unchanged

class View {
  public:
    explicit View(const Rect& size);
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    virtual ~View();
    virtual void draw(DrawingContext* context);
    // The rectangle is ignored: the whole view is drawn.
    virtual void drawRect(DrawingContext* context, const Rect& area);
    virtual bool touchesArea(const Rect& area);
    virtual void mouse(DrawingContext* context, Point& where);
    // Draws only when dirty.
    virtual void update(DrawingContext* context);
    virtual std::int32_t reserved(std::int32_t first, std::int32_t second);
    // -1 means not handled.
    virtual std::int32_t onKeyDown(VstKeyCode& key);
    virtual std::int32_t onKeyUp(VstKeyCode& key);
    // type 0: items is a list of count file names; type 1: items holds one
    // block of text and count is its size in bytes.
    virtual bool onDrop(void** items, std::int32_t count, std::int32_t type, Point& where);
    virtual bool onWheel(DrawingContext* context, const Point& where, float distance);
    virtual void loseFocus(DrawingContext* context);
    virtual void takeFocus(DrawingContext* context);
    virtual bool isDirty();
    virtual void setDirty(bool value = true);
    virtual void setMouseEnabled(bool enabled = true);
    virtual bool getMouseEnabled();
    virtual void setMouseArea(const Rect& area);
    virtual Rect& getMouseArea(Rect& area);
    // Inclusive on all sides; buttons are ignored.
    virtual bool hitTest(const Point& where, std::int32_t buttons = -1);
    virtual void setTransparency(bool value);
    virtual bool getTransparency();
    virtual void setViewSize(const Rect& newSize);
    virtual Rect& getViewSize(Rect& area);
    virtual void setParentView(View* parent);
    virtual void setFrame(Frame* newFrame);
    virtual FrameEditor* getEditor();
    virtual bool removed(View* parent);
    virtual bool attached(View* parent);
    virtual std::int32_t dropReference();
    virtual void addReference();
    virtual std::int32_t getReferenceCount();

    // Draws the view at once through its frame, outside the paint cycles.
    void redraw();
    // Any thread: views that exist in the process now (for leak checks).
    static std::int32_t liveCount() { return liveViews.load(std::memory_order_relaxed); }
    Frame* getFrame() const { return frame; }
    View* getParentView() const { return parentView; }

  protected:
    static std::atomic<std::int32_t> liveViews;

    std::int32_t referenceCount = 1;
    Rect size;
    Rect mouseArea;
    Frame* frame = nullptr;
    View* parentView = nullptr;
    bool dirty = false;
    bool mouseEnabled = true;
    bool transparent = false;
};
