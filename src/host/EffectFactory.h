// The two things only the plug-in module knows: which effect `main` builds and
// which editor that effect gets. Declared here, on the host side, so that the
// library entry and the effect can ask for them; defined once by the module
// (src/plugin), the composition root. Test programs that build an effect
// without the module define their own.
#pragma once

#include "host/VstInterface.h"

class EffectBase;

// Host's loading thread, from main: a whole new instance, or null when it
// cannot be built (then nothing of it is left behind).
EffectBase* createPluginEffect(audioMasterCallback hostCallback);
