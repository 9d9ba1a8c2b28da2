// The plug-in object that main creates: the maximizer effect plus its editor.
#pragma once

#include "engine/MaximizerEffect.h"

class MaximizerPlugin : public MaximizerEffect {
  public:
    // Host's loading thread.
    explicit MaximizerPlugin(audioMasterCallback hostCallback);
    ~MaximizerPlugin() override;
    // Any thread: the effect takes the value, then the editor's controls follow.
    void setParameter(std::int32_t index, float value) override;
    // Host's loading thread (main): true when the editor of this instance could
    // not be created.
    bool editorCreationFailed() const { return editorMissing; }

  private:
    bool editorMissing;
};
