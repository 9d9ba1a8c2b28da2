#include "engine/MaximizerPlugin.h"

MaximizerPlugin::MaximizerPlugin(audioMasterCallback hostCallback) : MaximizerEffect(hostCallback) {
    setUniqueId(fourCharCode('W', 'n', '4', 'r'));
}

MaximizerPlugin::~MaximizerPlugin() = default;

void MaximizerPlugin::setParameter(std::int32_t index, float value) {
    MaximizerEffect::setParameter(index, value);
    if (editor != nullptr) {
        editor->setParameter(index, value);
    }
}
