// The editor base of a bitmap GUI: owns the top-level Frame between open and
// close, forwards keys and the wheel to it, repaints dirty views at idle and
// runs the idle pump that keeps the host going while a control tracks the mouse.
//
// OLE is left to the Frame: it initialises OLE when it is built and shuts it
// down (only after a successful initialise) when it is destroyed, both inside
// open and close on the GUI thread. The editor object itself, which hosts may
// build and destroy on other threads, never touches OLE.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "editor/EditorBase.h"
#include "gui/FrameEditor.h"

class Frame;
struct Rect;

class GuiEditorBase : public EditorBase, public FrameEditor {
  public:
    // Host's loading thread (inside the effect's constructor).
    explicit GuiEditorBase(EffectBaseEx* effect);
    // Thread that destroys the effect; the host closes the editor before.
    ~GuiEditorBase() override;

    // GUI thread: the address of `rect`, 1.
    std::int32_t getRect(ERect** out) override;
    // GUI thread: posts all three updates so that the first idle refreshes
    // every display, keeps the window and remembers this thread as the GUI thread.
    std::int32_t open(void* parentWindow) override;
    // GUI thread: nothing unless re-entered from the pump; services the
    // pending flags, then repaints dirty views.
    void idle() override;
    // GUI thread: the frame's answer, -1 without a frame.
    std::int32_t onKeyDown(VstKeyCode& key) override;
    // GUI thread: the frame's answer, -1 without a frame.
    std::int32_t onKeyUp(VstKeyCode& key) override;
    // GUI thread: stores the mode (nothing reads it), 1.
    std::int32_t setKnobMode(std::int32_t mode) override;
    // GUI thread: the frame's answer, false without a frame.
    bool onWheel(float distance) override;
    // Any thread: posts an update.
    void setParameter(std::int32_t index, float value) override;
    // GUI thread: draws the whole frame at once; the area is not used.
    virtual void redrawAll(const Rect* area = nullptr);
    // GUI thread (a control's tracking loop): at most about every 50 ms runs
    // idle, one paint message and a host idle; otherwise sleeps 4 ms.
    void pumpIdle() override;
    // GUI thread (a control's tracking loop): the host learns that the user
    // starts / stops changing parameter `tag`.
    void beginEdit(std::int32_t tag) override;
    void endEdit(std::int32_t tag) override;

    // GUI thread: the frame between open and close, or null.
    Frame* getFrame() const { return frame; }
    // GUI thread: when the pump next does its work (tick count, ms).
    std::uint32_t getNextIdleTime() const { return nextIdleTime; }
    // Any thread: the last mode given to setKnobMode by any editor.
    static std::int32_t getKnobMode() { return knobMode.load(std::memory_order_relaxed); }

  protected:
    // Any thread: true on the thread that opened the editor last.
    bool onGuiThread() const;

    Frame* frame;
    std::uint32_t nextIdleTime;
    bool inIdle;

  private:
    // Written by open on the GUI thread, read by setParameter on any thread.
    std::atomic<std::thread::id> guiThread;
    static std::atomic<std::int32_t> knobMode;
};
