// Placeholder until the limiter engine lands: an effect with the record's
// identity and silent output.
#pragma once

#include "host/EffectBaseEx.h"

class MaximizerPlugin : public EffectBaseEx {
public:
    explicit MaximizerPlugin(audioMasterCallback hostCallback);
    void process(float** inputs, float** outputs, std::int32_t sampleFrames) override;
    // main: true when the editor of this instance could not be created.
    bool editorCreationFailed() const { return false; }
};
