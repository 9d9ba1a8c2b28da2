// The Orvanta3 effect's mapping of its two gain parameters: "Out Ceiling"
// dB = v * 24 - 24 and "Make Up" dB = v * 24, each with v a float from 0 to
// 1 widened to double, and each treated as unity within 0.1 dB of 0 dB (a
// ceiling above -0.1 dB is 0 dB, a make-up below 0.1 dB is none). Finds the
// parameter value whose effect is a gain the user asks for, and says which
// gain a value gives.
#pragma once

struct GainMapping {
    // The value giving the highest ceiling at or below ceilingDb (-24 to 0):
    // never a louder ceiling than asked, so -0.05 dB becomes -0.1 dB.
    static float ceilingValueFor(double ceilingDb);
    // The value giving the make-up nearest makeUpDb (0 to +24).
    static float makeUpValueFor(double makeUpDb);
    // The gains, in dB, that the effect applies for a parameter value.
    static double ceilingDbOf(float value);
    static double makeUpDbOf(float value);
};
