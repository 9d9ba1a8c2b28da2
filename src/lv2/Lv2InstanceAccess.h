// What an LV2 UI granted instance access finds at the instance's address:
// the effect as the host layer sees it (its parameter and display calls),
// so that the UI binary reads the spectrum frames without the DSP's types.
// Lv2Maximizer derives from it first, with no virtual functions of its own,
// so the instance's address is this record's.
#pragma once

class EffectBase;

struct Lv2InstanceAccess {
    EffectBase* uiEffect = nullptr; // set by the instance, for its lifetime
};
