#include "engine/MaximizerPlugin.h"

MaximizerPlugin::MaximizerPlugin(audioMasterCallback hostCallback) : EffectBaseEx(hostCallback, 5, 5) {
    setInitialDelay(39);
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueId(fourCharCode('W', 'n', '4', 'r'));
    setCanMono(true);
    setCanReplacing(true);
}

void MaximizerPlugin::process(float**, float**, std::int32_t) {}
