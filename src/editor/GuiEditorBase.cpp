#include "editor/GuiEditorBase.h"

#include "gui/Frame.h"
#include "gui/Platform.h"
#include "host/EffectBaseEx.h"

namespace {

// The pump's pace, in ms: a call before the deadline sleeps this long; the
// work runs when the deadline is at most `earlyRun` away afterwards, and the
// next deadline is `interval` after the run.
constexpr std::uint32_t pumpSleepMs = 4;
constexpr std::uint32_t earlyRunMs = 50;
constexpr std::uint32_t intervalMs = 100;

// True when tick count a lies before b, for times less than 2^31 ms apart.
bool before(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) < 0; }

} // namespace

std::atomic<std::int32_t> GuiEditorBase::knobMode{0};

GuiEditorBase::GuiEditorBase(EffectBaseEx* owner)
    : EditorBase(owner), frame(nullptr), nextIdleTime(platform::tickCount()), inIdle(false), guiThread() {}

GuiEditorBase::~GuiEditorBase() = default;

std::int32_t GuiEditorBase::getRect(ERect** out) {
    if (out != nullptr) {
        *out = &rect;
    }
    return 1;
}

std::int32_t GuiEditorBase::open(void* parentWindow) {
    guiThread.store(std::this_thread::get_id(), std::memory_order_release);
    postUpdate();
    postSpectrumUpdate();
    postMetersUpdate();
    systemWindow = parentWindow;
    return 0;
}

bool GuiEditorBase::onGuiThread() const {
    return guiThread.load(std::memory_order_acquire) == std::this_thread::get_id();
}

void GuiEditorBase::idle() {
    if (inIdle) {
        return; // the host's idle request from inside pumpIdle came back here
    }
    if (frame != nullptr) {
        // Where the window system's events wait for the editor (X11), now is their time.
        platform::dispatchPendingEvents();
    }
    servicePending();
    if (frame != nullptr) {
        frame->updateAll();
    }
}

std::int32_t GuiEditorBase::onKeyDown(VstKeyCode& key) { return frame != nullptr ? frame->onKeyDown(key) : -1; }

std::int32_t GuiEditorBase::onKeyUp(VstKeyCode& key) { return frame != nullptr ? frame->onKeyUp(key) : -1; }

std::int32_t GuiEditorBase::setKnobMode(std::int32_t mode) {
    knobMode.store(mode, std::memory_order_relaxed);
    return 1;
}

bool GuiEditorBase::onWheel(float distance) {
    return frame != nullptr ? frame->onWheel(nullptr, Point(0, 0), distance) : false;
}

void GuiEditorBase::setParameter(std::int32_t, float) { postUpdate(); }

void GuiEditorBase::redrawAll(const Rect*) {
    if (frame != nullptr) {
        frame->drawView(nullptr);
    }
}

void GuiEditorBase::pumpIdle() {
    // The tick count wraps about every 49.7 days: times are compared by their
    // signed distance, which stays right across the wrap.
    std::uint32_t now = platform::tickCount();
    if (before(now, nextIdleTime)) {
        platform::sleepMs(pumpSleepMs);
        now += pumpSleepMs;
        if (before(now, nextIdleTime - earlyRunMs)) {
            return;
        }
    }
    idle();
    platform::dispatchOnePaintMessage();
    nextIdleTime = now + intervalMs;
    inIdle = true;
    effect->masterIdle();
    inIdle = false;
}

void GuiEditorBase::beginEdit(std::int32_t tag) { effect->beginEdit(tag); }

void GuiEditorBase::endEdit(std::int32_t tag) { effect->endEdit(tag); }
