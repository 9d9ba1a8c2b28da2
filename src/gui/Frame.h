// The root of the view tree and the only object bound to the platform
// window: a child window of the host's window, whose paint and button-press
// notifications become drawRect and mouse calls. Holds the child views
// (owning one reference each), routes input to them, repaints dirty ones at
// idle time and forwards begin/end of edits to its editor. Window thread only:
// a frame belongs to the thread that built it (its GUI thread). Frames of
// several editors may live on several GUI threads at once; what they share
// (the window class, below) is guarded.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "gui/PlatformHandles.h"
#include "gui/View.h"

class Bitmap;
class FrameEditor;

class Frame : public View {
  public:
    Frame(const Rect& size, WindowHandle parentWindow, FrameEditor* editor);
    ~Frame() override;

    // View operations with the container behaviour.
    void draw(DrawingContext* context) override;
    void drawRect(DrawingContext* context, const Rect& area) override;
    void mouse(DrawingContext* context, Point& where) override;
    void update(DrawingContext* context) override;
    std::int32_t onKeyDown(VstKeyCode& key) override;
    std::int32_t onKeyUp(VstKeyCode& key) override;
    bool onDrop(void** items, std::int32_t count, std::int32_t type, Point& where) override;
    bool onWheel(DrawingContext* context, const Point& where, float distance) override;
    FrameEditor* getEditor() override;

    // Container operations. addView takes over the creator's reference.
    virtual bool addView(View* view);
    virtual bool removeView(View* view, bool withRelease = true);
    virtual bool removeAll(bool withRelease = true);
    virtual bool isChild(View* view);
    virtual std::int32_t getViewCount();
    virtual View* getView(std::int32_t index);

    // Draws one child (or, for a view that is not a child, the whole frame)
    // into the window at once.
    void drawView(View* view);
    // Idle-time repaint of dirty views; nothing before the first full paint
    // or after the window was destroyed.
    void updateAll();
    bool hasDirtyView();
    // Last added first; mouse-enabled or not.
    View* findViewUnderCursor();
    void setFocusView(View* view);
    View* getFocusView() const { return focusView; }
    // Cursor position relative to the window's top-left corner.
    bool getCurrentLocation(Point& where);
    void setBackground(Bitmap* bitmap);
    Bitmap* getBackground() const { return background; }
    void beginEdit(std::int32_t tag);
    void endEdit(std::int32_t tag);

    WindowHandle getWindow() const { return window; }
    WindowHandle getParentWindow() const { return parentWindow; }
    bool isWindowOpen() const { return windowOpen; }
    bool isFirstPaintPending() const { return firstPaintPending; }
    std::int32_t getChildCapacity() const { return childCapacity; }

    // The window procedure's side: what the platform reports about the window.
    void platformWindowDestroyed();
    void platformPaint(DeviceHandle paintDevice, const Rect& area);
    // buttons: what the press reported, in getButtonState's bits (1 primary,
    // 2 middle, 4 secondary after any swap of the buttons, 8 shift, 16
    // control, 32 alt), the pressed button included.
    void platformButtonDown(const Point& where, std::int32_t buttons);

    // Process-wide state shared by all frames, any thread. The class name
    // stays the same while any frame holds the class.
    static const char* getWindowClassName() { return windowClassName; }
    static std::int32_t getWindowClassUseCount();
    static bool areButtonsSwapped() { return buttonsSwapped.load(std::memory_order_relaxed); }

  private:
    bool createWindow(WindowHandle parent);
    void registerWindowClass();
    void unregisterWindowClass();

    FrameEditor* editor;
    WindowHandle parentWindow;
    Bitmap* background = nullptr;
    std::int32_t childCount = 0;
    std::int32_t childCapacity = 0;
    View** children = nullptr;
    View* focusView = nullptr;
    bool firstPaintPending = true;
    bool windowOpen = true;
    bool dropTargetRegistered = false;
    WindowHandle window = nullptr;
    // The OLE shut-down must pair with a successful initialise only, or a
    // host thread in another apartment mode would lose its own OLE state.
    bool oleInitialised = false;

    // Written when the first frame registers the class and read by every
    // frame; the lock serialises registrations, so each frame's window is
    // created with the name its own registration saw.
    static std::mutex windowClassLock;
    static char windowClassName[24];
    static std::int32_t windowClassUseCount;
    static std::atomic<bool> buttonsSwapped;
};
