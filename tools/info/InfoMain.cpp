// orvanta3-info: a tiny host that loads a VST 2 plug-in binary and prints
// what a host sees of it: identity, audio set-up, parameters and programs.
//
// Usage: orvanta3-info <plugin.so|plugin.dll>, or --help.
// Exit code 0 when the plug-in was loaded and instantiated (or for --help),
// 1 when it was not, 2 for a wrong command line.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/VstInterface.h"
#include "loader/PluginLibrary.h"

namespace {

// The host's side of the conversation: a current host version, a sample rate
// and a block size; nothing else is offered.
VstIntPtr VSTCALLBACK hostCallback(AEffect*, std::int32_t opcode, std::int32_t, VstIntPtr, void*, float) {
    // Answers only the version, sample-rate and block-size queries; every other opcode gets 0. The
    // rate and block size match what main later sends with effSetSampleRate and effSetBlockSize.
    switch (opcode) {
    case audioMasterVersion:
        return 2400;
    case audioMasterGetSampleRate:
        return 44100;
    case audioMasterGetBlockSize:
        return 512;
    default:
        return 0;
    }
}

// Wraps the plug-in's record so that each request goes through its dispatcher with the record as
// the first argument; it owns nothing and never frees the record.
class Effect {
  public:
    explicit Effect(AEffect* record) : record(record) {}
    VstIntPtr send(std::int32_t opcode, std::int32_t index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                   float opt = 0.0f) {
        return record->dispatcher(record, opcode, index, value, ptr, opt);
    }
    // A text request into a generous buffer; empty when the plug-in writes nothing.
    std::string text(std::int32_t opcode, std::int32_t index = 0, VstIntPtr value = 0, VstIntPtr* answer = nullptr) {
        // Zeroed so that a plug-in that writes nothing leaves an empty string.
        char buffer[256] = {};
        const VstIntPtr result = send(opcode, index, value, buffer);
        if (answer != nullptr) {
            *answer = result;
        }
        // Forces a terminator into the last byte, so the conversion to std::string stops inside
        // the buffer even when the plug-in fills all 256 bytes.
        buffer[sizeof buffer - 1] = '\0';
        return buffer;
    }
    AEffect* record;
};

// Gives the ID as four characters, most significant byte first. Any byte outside printable ASCII
// 32..126 becomes '.', so 0x41420A44 gives "AB.D".
std::string fourChars(std::int32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((static_cast<std::uint32_t>(code) >> shift) & 0xFF);
        text += (c >= 32 && c < 127) ? c : '.';
    }
    return text;
}

std::string categoryName(VstIntPtr category) {
    static const char* const names[] = {"unknown",     "effect",          "synth",       "analysis",
                                        "mastering",   "spacializer",     "room effect", "surround effect",
                                        "restoration", "offline process", "shell",       "generator"};
    // The plug-in's answer indexes the table directly; a negative answer, or one of 12 or above,
    // prints "?".
    return category >= 0 && category < 12 ? names[category] : "?";
}

std::string flagNames(std::int32_t flags) {
    static const struct {
        std::int32_t bit;
        const char* name;
    } known[] = {{effFlagsHasEditor, "editor"},
                 {effFlagsHasClip, "clip"},
                 {effFlagsHasVu, "vu"},
                 {effFlagsCanMono, "mono"},
                 {effFlagsCanReplacing, "replacing"},
                 {effFlagsProgramChunks, "program chunks"},
                 {effFlagsIsSynth, "synth"},
                 {effFlagsNoSoundInStop, "no sound in stop"},
                 {effFlagsExtIsAsync, "async"},
                 {effFlagsExtHasBuffer, "external buffer"}};
    std::string names;
    for (const auto& flag : known) {
        if ((flags & flag.bit) != 0) {
            // Joins the names of the set bits with ", " in the table's order. Bits not in the
            // table are left out, so an empty name list can stand beside a non-zero hex value.
            names += names.empty() ? flag.name : std::string(", ") + flag.name;
        }
    }
    return names;
}

void printIdentity(Effect& effect) {
    AEffect* r = effect.record;
    std::printf("  effect name     \"%s\"\n", effect.text(effGetEffectName).c_str());
    std::printf("  vendor          \"%s\", version %ld\n", effect.text(effGetVendorString).c_str(),
                static_cast<long>(effect.send(effGetVendorVersion)));
    std::printf("  product         \"%s\"\n", effect.text(effGetProductString).c_str());
    std::printf("  unique ID       '%s' (0x%08X)\n", fourChars(r->uniqueID).c_str(),
                static_cast<unsigned>(r->uniqueID));
    const VstIntPtr category = effect.send(effGetPlugCategory);
    std::printf("  category        %s (%ld)\n", categoryName(category).c_str(), static_cast<long>(category));
    std::printf("  VST version     %ld\n", static_cast<long>(effect.send(effGetVstVersion)));
    std::printf("  audio           %d in, %d out\n", r->numInputs, r->numOutputs);
    std::printf("  latency         %d samples\n", r->initialDelay);
    std::printf("  flags           0x%X (%s)\n", static_cast<unsigned>(r->flags), flagNames(r->flags).c_str());
    std::printf("  record version  %d\n", r->version);
}

void printParameters(Effect& effect) {
    AEffect* r = effect.record;
    std::printf("parameters (%d):\n", r->numParams);
    for (std::int32_t i = 0; i < r->numParams; ++i) {
        const std::string name = effect.text(effGetParamName, i);
        const std::string display = effect.text(effGetParamDisplay, i);
        const std::string label = effect.text(effGetParamLabel, i);
        // Reads the value straight through getParameter, not the dispatcher; the display and label
        // strings are the plug-in's own text for it.
        const float value = r->getParameter(r, i);
        std::printf("  %2d  %-14s %-12s value %.6f\n", i, name.c_str(),
                    (display + (label.empty() ? "" : " " + label)).c_str(), static_cast<double>(value));
    }
}

void printPrograms(Effect& effect) {
    AEffect* r = effect.record;
    // Remembered before the loop because the fallback below changes the selected program.
    const VstIntPtr current = effect.send(effGetProgram);
    std::printf("programs (%d):\n", r->numPrograms);
    for (std::int32_t i = 0; i < r->numPrograms; ++i) {
        VstIntPtr answered = 0;
        // Passes -1 as the value with the indexed request; the answer, not the text, tells whether
        // the plug-in handled it.
        std::string name = effect.text(effGetProgramNameIndexed, i, -1, &answered);
        if (answered == 0) { // plug-ins without indexed names: select the program and ask
            effect.send(effSetProgram, 0, i);
            name = effect.text(effGetProgramName);
        }
        std::printf("  %2d  %s%s\n", i, name.c_str(), i == current ? "  (current)" : "");
    }
    // Restores the program that was current before the listing, only when the fallback left
    // another one selected.
    if (effect.send(effGetProgram) != current) {
        effect.send(effSetProgram, 0, current);
    }
}

} // namespace

const char* const kUsage = "usage: orvanta3-info <plugin binary>\n"
                           "Loads a VST 2 plug-in (.so, or .dll in the Windows builds) and prints what a host\n"
                           "sees of it: identity, audio set-up, parameters and programs.\n";

// Exit 0 for help or a completed listing, 2 for a wrong argument count, and 1 when loading fails
// or the record is missing or lacks kEffectMagic.
int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    PluginLibrary library;
    if (!library.load(argv[1])) {
        std::fprintf(stderr, "orvanta3-info: %s\n", library.error().c_str());
        return 1;
    }
    AEffect* record = library.instantiate(hostCallback);
    // The magic check rejects a pointer that is not an effect record before any dispatcher call is
    // made.
    if (record == nullptr || record->magic != kEffectMagic) {
        std::fprintf(stderr, "orvanta3-info: %s gave no effect record\n", argv[1]);
        return 1;
    }
    Effect effect(record);
    // effOpen comes first, then the rate and block size that hostCallback also reports, all before
    // any query is printed.
    effect.send(effOpen);
    effect.send(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    effect.send(effSetBlockSize, 0, 512);

    std::printf("%s (%d-bit host)\n", argv[1], static_cast<int>(sizeof(void*) * 8));
    printIdentity(effect);
    printParameters(effect);
    printPrograms(effect);

    effect.send(effClose);
    return 0;
}
