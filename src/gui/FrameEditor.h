// What the toolkit needs of the editor that owns a frame. The editor
// implements it; the toolkit knows nothing else about editors or effects.
#pragma once

#include <cstdint>

class FrameEditor {
  public:
    virtual ~FrameEditor() = default;
    // Window thread, from inside a control's mouse-tracking loop: let one
    // pending paint through and give the host idle time.
    virtual void pumpIdle() = 0;
    // Window thread: the user starts / stops changing the parameter `tag`.
    virtual void beginEdit(std::int32_t tag) = 0;
    virtual void endEdit(std::int32_t tag) = 0;
};
