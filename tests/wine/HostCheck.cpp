// A minimal Windows host that loads the real plug-in DLL with LoadLibrary and
// GetProcAddress("main"), as a VST 2 host does, and checks what a host sees:
// the effect record byte by byte at the published offsets, the dispatcher's
// answers, and that effClose releases the instance. It shares no header with
// the plug-in, so a layout or calling-convention fault on either side shows.
// Destruction is observed through the plug-in's own allocation calls: the
// host redirects the DLL's C runtime imports (malloc, calloc, realloc, free)
// to counting wrappers, so it sees the very block of the effect object being
// freed and every block of an instance released, without touching freed
// memory and whatever the heap does with freed blocks.
//
// Usage: orvanta3-hostcheck [plugin.dll]. Prints one line per check and ends
// with "N passed, M failed"; the exit code is 1 when anything failed.
#include <windows.h>

#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "HeapProbe.h"

namespace {

#if defined(_WIN64)
#define HOSTCALL
// On 64-bit Windows there is a single calling convention, so HOSTCALL stays empty. kWide picks the
// 64-bit column of kFields and the 64-bit record size, and kDefaultModule is the DLL loaded when
// no path is given.
constexpr bool kWide = true;
const char* const kDefaultModule = "Orvanta3-x64.dll";
#else
// 32-bit builds spell out __cdecl, so the pointer types below call into the plug-in with the
// caller-cleans convention whatever the compiler's default is.
#define HOSTCALL __cdecl
constexpr bool kWide = false;
const char* const kDefaultModule = "Orvanta3.dll";
#endif

using HostCallback = std::intptr_t(HOSTCALL*)(void* effect, std::int32_t opcode, std::int32_t index,
                                              std::intptr_t value, void* ptr, float opt);
using DispatcherProc = std::intptr_t(HOSTCALL*)(void* effect, std::int32_t opcode, std::int32_t index,
                                                std::intptr_t value, void* ptr, float opt);
using GetParameterProc = float(HOSTCALL*)(void* effect, std::int32_t index);
using MainProc = void*(HOSTCALL*)(HostCallback callback);

// Opcodes of the published interface, by number.
enum : std::int32_t {
    // Only opcodes this host sends are listed. audioMasterVersion shares the value 1 with effClose
    // because it travels the other way, from plug-in to host.
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effGetVu = 9,
    effIdentify = 22,
    effGetChunk = 23,
    effCanBeAutomated = 26,
    effGetNumProgramCategories = 28,
    effGetProgramNameIndexed = 29,
    effGetPlugCategory = 35,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effCanDo = 51,
    effGetTailSize = 52,
    effKeysRequired = 57,
    effGetVstVersion = 58,
    effGetCurrentMidiProgram = 63,
    audioMasterVersion = 1,
};

// The record's fields: offsets in the 32-bit layout and in the 64-bit one
// (pointers, the two reserved fields and the tail aligned to 8 bytes).
enum class Kind { Int32, Float, Pointer, Entry, Tail };
// One row per record field. Kind decides how checkRecord treats it: Entry fields must point into
// the DLL image, and Tail marks the reserve at the end that must be all zero.
struct Field {
    const char* name;
    std::size_t offset32;
    std::size_t offset64;
    Kind kind;
};
// Rows follow the record's order. In the 64-bit column each pointer takes 8 bytes, so after
// "flags" at 56 the reserved pointers sit at 64 and 72, and the int fields resume at 80.
const Field kFields[] = {
    {"magic", 0, 0, Kind::Int32},
    {"dispatcher", 4, 8, Kind::Entry},
    {"process", 8, 16, Kind::Entry},
    {"setParameter", 12, 24, Kind::Entry},
    {"getParameter", 16, 32, Kind::Entry},
    {"numPrograms", 20, 40, Kind::Int32},
    {"numParams", 24, 44, Kind::Int32},
    {"numInputs", 28, 48, Kind::Int32},
    {"numOutputs", 32, 52, Kind::Int32},
    {"flags", 36, 56, Kind::Int32},
    {"resvd1", 40, 64, Kind::Pointer},
    {"resvd2", 44, 72, Kind::Pointer},
    {"initialDelay", 48, 80, Kind::Int32},
    {"realQualities", 52, 84, Kind::Int32},
    {"offQualities", 56, 88, Kind::Int32},
    {"ioRatio", 60, 92, Kind::Float},
    {"object", 64, 96, Kind::Pointer},
    {"user", 68, 104, Kind::Pointer},
    {"uniqueID", 72, 112, Kind::Int32},
    {"version", 76, 116, Kind::Int32},
    {"processReplacing", 80, 120, Kind::Entry},
    {"future", 84, 128, Kind::Tail},
};
constexpr std::size_t kTailBytes = 60;
// In 32-bit the tail starts at 84, and 84 plus 60 gives 144. In 64-bit it starts at 128, and 128
// plus 60 gives 188, rounded up to 192 for 8-byte alignment.
constexpr std::size_t kRecordBytes = kWide ? 192 : 144;

// Linear search by name. A name missing from kFields yields offset 0, the magic field, so a
// misspelt name reads the wrong bytes instead of failing.
std::size_t offsetOf(const char* name) {
    for (const Field& f : kFields) {
        if (std::strcmp(f.name, name) == 0) {
            return kWide ? f.offset64 : f.offset32;
        }
    }
    return 0;
}

// Read-only view of the plug-in's record that knows no struct layout: each read copies bytes from
// the offset in the current build's column.
class Record {
  public:
    explicit Record(void* address) : bytes(static_cast<unsigned char*>(address)) {}
    std::int32_t int32(const char* name) const { return read<std::int32_t>(name); }
    float real(const char* name) const { return read<float>(name); }
    std::uintptr_t pointer(const char* name) const { return read<std::uintptr_t>(name); }
    const unsigned char* at(const char* name) const { return bytes + offsetOf(name); }
    void* address() const { return bytes; }

  private:
    // memcpy avoids unaligned or type-punned reads. The copy is as wide as T, so int32 reads 4
    // bytes and pointer reads 4 or 8.
    template <typename T> T read(const char* name) const {
        T value;
        std::memcpy(&value, bytes + offsetOf(name), sizeof value);
        return value;
    }
    unsigned char* bytes;
};

// Running totals shared by every check; main prints them and derives the exit code from failed.
int passed = 0;
int failed = 0;

// The detail text is printed only on failure, and only after a colon when it is non-empty.
void check(bool ok, const std::string& what, const std::string& detail = "") {
    if (ok) {
        ++passed;
        std::printf("ok   %s\n", what.c_str());
    } else {
        ++failed;
        std::printf("FAIL %s%s%s\n", what.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    }
}

std::string number(long long value) { return std::to_string(value); }

// Both values are widened to long long only for the message, so this serves integer and
// pointer-sized types alike.
template <typename T> void checkEqual(const T& actual, const T& expected, const std::string& what) {
    check(actual == expected, what,
          "got " + number(static_cast<long long>(actual)) + ", expected " + number(static_cast<long long>(expected)));
}

void checkText(const std::string& actual, const std::string& expected, const std::string& what) {
    check(actual == expected, what, "got \"" + actual + "\", expected \"" + expected + "\"");
}

// Packs four characters big-endian: code[0] lands in bits 24 to 31 and code[3] in bits 0 to 7, so
// "ABCD" gives 0x41424344. It reads exactly four bytes, so the argument needs at least four
// characters.
std::int32_t fourChars(const char* code) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
                                     static_cast<std::uint32_t>(static_cast<unsigned char>(code[3])));
}

// What the host answers audioMasterVersion, and the calls it received.
std::intptr_t versionAnswer = 2400;
// Opcodes the plug-in sent to hostCallback, in call order. main reserves room for 64 once, and
// clear() keeps that capacity.
std::vector<std::int32_t> hostOpcodes;

// Every opcode other than audioMasterVersion is answered 0. Setting versionAnswer to 0 makes this
// a host that reports no version.
std::intptr_t HOSTCALL hostCallback(void*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
    // Once 64 opcodes are held, later calls go unlogged instead of reallocating.
    if (hostOpcodes.size() < hostOpcodes.capacity()) {
        hostOpcodes.push_back(opcode); // never grows: the heap checks must not see the host allocate
    }
    return opcode == audioMasterVersion ? versionAnswer : 0;
}

// Holds the record and the two entry points this host calls. Both are copied out at construction,
// so later calls do not re-read the record.
class Instance {
  public:
    explicit Instance(void* recordAddress) : record(recordAddress) {
        // The entry points are read as raw bytes at this build's offsets, with no shared header. A
        // wrong layout therefore shows up as a wrong function instead of being hidden by the
        // compiler.
        std::memcpy(&dispatcherEntry, record.at("dispatcher"), sizeof dispatcherEntry);
        std::memcpy(&getParameterEntry, record.at("getParameter"), sizeof getParameterEntry);
    }
    // Always passes the record's own address as the effect argument, as a host does.
    std::intptr_t send(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0, void* ptr = nullptr,
                       float opt = 0.0f) {
        return dispatcherEntry(record.address(), opcode, index, value, ptr, opt);
    }
    // A text request into a generous, pre-filled host buffer.
    std::string text(std::int32_t opcode, std::int32_t index = 0, std::intptr_t* answer = nullptr,
                     std::intptr_t value = 0) {
        char buffer[256];
        // The fill byte 0x7F is never a terminator, so a string the plug-in leaves unterminated is
        // detected rather than read past the buffer.
        std::memset(buffer, 0x7F, sizeof buffer);
        const std::intptr_t result = send(opcode, index, value, buffer);
        if (answer != nullptr) {
            *answer = result;
        }
        // If no zero byte occurs in all 256 bytes, the text is reported as "<unterminated>", and
        // that fails every comparison in checkText.
        const void* end = std::memchr(buffer, '\0', sizeof buffer);
        return end != nullptr ? std::string(buffer) : std::string("<unterminated>");
    }
    // getParameter is called through its own entry point, not through the dispatcher.
    float parameter(std::int32_t index) { return getParameterEntry(record.address(), index); }

    Record record;

  private:
    DispatcherProc dispatcherEntry = nullptr;
    GetParameterProc getParameterEntry = nullptr;
};

// The module handle is the image base, where the DOS header starts; from it this function finds
// the image's extent.
void checkRecord(Instance& instance, HMODULE module) {
    const Record& r = instance.record;
    // e_lfanew is the DOS header's offset to the NT headers, and their SizeOfImage is the length
    // of the mapped image.
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        reinterpret_cast<const unsigned char*>(module) + reinterpret_cast<const IMAGE_DOS_HEADER*>(module)->e_lfanew);
    const std::uintptr_t imageStart = reinterpret_cast<std::uintptr_t>(module);
    // The end is exclusive, so an entry equal to imageEnd counts as outside the image.
    const std::uintptr_t imageEnd = imageStart + headers->OptionalHeader.SizeOfImage;

    checkEqual(r.int32("magic"), fourChars("VstP"), "record magic is \"VstP\"");
    // Entry addresses seen so far. Each new one is compared with all earlier ones, so any two
    // equal pointers clear distinct.
    std::vector<std::uintptr_t> entries;
    bool distinct = true;
    for (const Field& f : kFields) {
        if (f.kind == Kind::Entry) {
            const std::uintptr_t entry = r.pointer(f.name);
            check(entry >= imageStart && entry < imageEnd, std::string("record ") + f.name + " points into the DLL");
            for (std::uintptr_t other : entries) {
                distinct = distinct && entry != other;
            }
            entries.push_back(entry);
        }
    }
    check(distinct, "the record's five entry functions are distinct");
    checkEqual(r.int32("numPrograms"), 5, "record numPrograms");
    checkEqual(r.int32("numParams"), 5, "record numParams");
    checkEqual(r.int32("numInputs"), 2, "record numInputs");
    checkEqual(r.int32("numOutputs"), 2, "record numOutputs");
    checkEqual(r.int32("flags"), 0x19, "record flags are effFlagsHasEditor | effFlagsCanMono | effFlagsCanReplacing");
    checkEqual(r.pointer("resvd1"), std::uintptr_t{0}, "record resvd1");
    checkEqual(r.pointer("resvd2"), std::uintptr_t{0}, "record resvd2");
    checkEqual(r.int32("initialDelay"), 39, "record initialDelay (latency in samples)");
    checkEqual(r.int32("realQualities"), 0, "record realQualities");
    checkEqual(r.int32("offQualities"), 0, "record offQualities");
    // The comparison is exact. 1.0 is exactly representable, so the plug-in must store exactly
    // 1.0f.
    check(r.real("ioRatio") == 1.0f, "record ioRatio is 1.0");
    checkEqual(r.pointer("user"), std::uintptr_t{0}, "record user");
    checkEqual(r.int32("uniqueID"), fourChars("Wn4r"), "record uniqueID is \"Wn4r\"");
    checkEqual(r.int32("version"), 1, "record version");
    // "future" is the Tail row, so at() points at the first of its kTailBytes bytes.
    const unsigned char* tail = r.at("future");
    bool tailZero = true;
    for (std::size_t i = 0; i < kTailBytes; ++i) {
        tailZero = tailZero && tail[i] == 0;
    }
    check(tailZero, "record's 60 trailing bytes are zero");

    // The record is embedded in the object it points back to, whole.
    const std::uintptr_t object = r.pointer("object");
    const std::uintptr_t record = reinterpret_cast<std::uintptr_t>(r.address());
    // isLiveBlock consults the heap probe's counting wrappers, so this holds only for a block the
    // plug-in got through its watched C runtime imports.
    check(object != 0 && heapprobe::isLiveBlock(reinterpret_cast<void*>(object)),
          "record object is a heap block the plug-in allocated");
    // _msize gives the usable size of a C runtime heap block. It is skipped for a null object, so
    // a null pointer is never queried.
    const std::size_t objectBytes = object != 0 ? _msize(reinterpret_cast<void*>(object)) : 0;
    // The strict > requires the record to start after the object's first byte. For example, a
    // 192-byte record at object + 8 needs an object of at least 200 bytes. On failure the detail
    // shows the offset and the block size.
    check(record > object && record + kRecordBytes <= object + objectBytes,
          "the " + number(kRecordBytes) + "-byte record lies inside its object",
          "record at object + " + number(static_cast<long long>(record - object)) + ", object " +
              number(static_cast<long long>(objectBytes)) + " bytes");
}

// Answers a host gets without any plug-in-specific text. Order matters only at the end, where the
// effect of effSetProgram is read back.
void checkBaseAnswers(Instance& instance) {
    checkEqual(instance.send(effIdentify), std::intptr_t{fourChars("NvEf")}, "effIdentify answers \"NvEf\"");
    checkEqual(instance.send(effGetVstVersion), std::intptr_t{2300}, "effGetVstVersion answers 2300");
    checkEqual(instance.send(effKeysRequired), std::intptr_t{1}, "effKeysRequired answers 1");
    char canDo[] = "receiveVstEvents";
    // The string sits in a writable array because the dispatcher's pointer argument is non-const.
    checkEqual(instance.send(effCanDo, 0, 0, canDo), std::intptr_t{0}, "effCanDo \"receiveVstEvents\" answers 0");
    // The same opcode with a null pointer must also be answered 0.
    checkEqual(instance.send(effCanDo), std::intptr_t{0}, "effCanDo without a string answers 0");
    checkEqual(instance.send(effGetProgram), std::intptr_t{0}, "effGetProgram answers 0");
    checkEqual(instance.send(effGetVu), std::intptr_t{0}, "effGetVu answers 0");
    void* chunk = nullptr;
    // chunk is a slot the plug-in could fill; the check needs only the answer 0.
    checkEqual(instance.send(effGetChunk, 0, 0, &chunk), std::intptr_t{0}, "effGetChunk answers 0 (no chunks)");
    checkEqual(instance.send(effGetTailSize), std::intptr_t{0}, "effGetTailSize answers 0");
    checkEqual(instance.send(effGetNumProgramCategories), std::intptr_t{1}, "effGetNumProgramCategories answers 1");
    checkEqual(instance.send(effCanBeAutomated, 4), std::intptr_t{1}, "effCanBeAutomated answers 1");
    // A 32-bit -1 widened without sign extension would read 0xFFFFFFFF in a 64-bit intptr_t. This
    // check therefore tells the two apart only in 64-bit builds.
    checkEqual(instance.send(effGetCurrentMidiProgram), std::intptr_t{-1},
               "effGetCurrentMidiProgram answers -1 (sign-extended)");
    // An opcode this host otherwise never sends must be answered 0.
    checkEqual(instance.send(77), std::intptr_t{0}, "opcode 77 answers 0");
    // With numPrograms at 5 the valid indices are 0 to 4, so 5 is out of range. The next line
    // confirms the current program stays 0.
    checkEqual(instance.send(effSetProgram, 0, 5), std::intptr_t{0}, "effSetProgram 5 answers 0");
    checkEqual(instance.send(effGetProgram), std::intptr_t{0}, "effSetProgram 5 is ignored");
}

// Checks text answers, parameter values and program handling. It changes the current program and a
// program name, and finishes back on program 0.
void checkEffectAnswers(Instance& instance) {
    std::intptr_t answer = 0;
    // answer receives the dispatcher's return value, while text() returns the string.
    checkText(instance.text(effGetVendorString, 0, &answer), "tessfold", "effGetVendorString");
    checkEqual(answer, std::intptr_t{1}, "effGetVendorString answers 1");
    checkText(instance.text(effGetEffectName, 0, &answer), "Orvanta3", "effGetEffectName");
    checkEqual(answer, std::intptr_t{1}, "effGetEffectName answers 1");
    checkText(instance.text(effGetProductString, 0, &answer), "Orvanta3", "effGetProductString");
    checkEqual(answer, std::intptr_t{1}, "effGetProductString answers 1");
    checkEqual(instance.send(effGetVendorVersion), std::intptr_t{1000}, "effGetVendorVersion answers 1000");
    checkEqual(instance.send(effGetPlugCategory), std::intptr_t{1}, "effGetPlugCategory answers 1 (effect)");

    struct Parameter {
        const char* name;
        const char* label;
        const char* display;
        float value;
    };
    // Expected names, labels, displays and values for indices 0 to 4, as a fresh instance on
    // program 0 reports them.
    const Parameter parameters[] = {{"Out Ceiling", "dB", "0.0", 1.0f},
                                    {"Make Up", "dB", "0.0", 0.0f},
                                    {"Spectrum", "", "on", 0.0f},
                                    {"Meters", "", "on", 0.0f},
                                    {"Mode", "", "aggressive", 0.0f}};
    for (std::int32_t i = 0; i < 5; ++i) {
        const Parameter& p = parameters[i];
        const std::string prefix = "parameter " + number(i) + " ";
        checkText(instance.text(effGetParamName, i), p.name, prefix + "name");
        checkText(instance.text(effGetParamLabel, i), p.label, prefix + "label");
        checkText(instance.text(effGetParamDisplay, i), p.display, prefix + "display");
        // parameter(i) is called twice; the second call only feeds the failure message.
        check(instance.parameter(i) == p.value, prefix + "value", "got " + std::to_string(instance.parameter(i)));
    }

    // Program names by index; indices 2 to 4 share one name.
    const char* const programs[] = {"Aggressive set", "Smooth set", "- your kitty here -", "- your kitty here -",
                                    "- your kitty here -"};
    for (std::int32_t i = 0; i < 5; ++i) {
        checkText(instance.text(effGetProgramNameIndexed, i, &answer), programs[i], "program " + number(i) + " name");
        checkEqual(answer, std::intptr_t{1}, "effGetProgramNameIndexed " + number(i) + " answers 1");
    }
    checkText(instance.text(effGetProgramName), "Aggressive set", "effGetProgramName of the current program");
    // Makes program 1 current; the next checks read its name and the display of parameter 4.
    instance.send(effSetProgram, 0, 1);
    checkEqual(instance.send(effGetProgram), std::intptr_t{1}, "effSetProgram 1 selects program 1");
    checkText(instance.text(effGetProgramName), "Smooth set", "effGetProgramName after effSetProgram 1");
    checkText(instance.text(effGetParamDisplay, 4), "smooth", "program 1 sets the smooth mode");

    // A name longer than the 24-byte field must not spill into program 2,
    // which lies right behind program 1's name.
    char longName[64];
    // 63 'x' characters and a terminator fill the 64-byte buffer.
    std::memset(longName, 'x', sizeof longName - 1);
    longName[sizeof longName - 1] = '\0';
    instance.send(effSetProgramName, 0, 0, longName);
    const std::string stored = instance.text(effGetProgramName);
    // 23 characters plus a terminator fill the 24-byte field. The plug-in may keep the old name or
    // a prefix of the x's; anything longer or different fails.
    check(stored.size() <= 23 &&
              (stored == "Smooth set" || std::string(longName).compare(0, stored.size(), stored) == 0),
          "a 63-character program name is cut or refused", "stored \"" + stored + "\"");
    // Program 2's name is read by index while program 1 stays current, so it shows only what the
    // long write did to the neighbouring memory.
    checkText(instance.text(effGetProgramNameIndexed, 2), "- your kitty here -", "program 2's name survives");
    // Switching to program 2 loads its stored values. Parameter 0 at 1.0 and the rest at 0.0 show
    // that its value block was not overwritten either.
    instance.send(effSetProgram, 0, 2);
    bool valuesIntact = instance.parameter(0) == 1.0f;
    for (std::int32_t i = 1; i < 5; ++i) {
        valuesIntact = valuesIntact && instance.parameter(i) == 0.0f;
    }
    check(valuesIntact, "program 2's values survive");
    // Returns to program 0, the program the instance started on.
    instance.send(effSetProgram, 0, 0);
}

} // namespace

// Checks run in a fixed order: load the module, watch the heap, a refused and an accepted main
// call, one full instance, then a create/close cycle compared against a baseline.
int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : kDefaultModule;
    std::printf("host check of %s (%d-bit)\n", path, kWide ? 64 : 32);
    // Reserved before any plug-in call, so hostCallback never allocates while heap totals are
    // being measured.
    hostOpcodes.reserve(64);

    HMODULE module = LoadLibraryA(path);
    check(module != nullptr, std::string("LoadLibrary ") + path, "error " + number(GetLastError()));
    // Without a module no later check can run, so the summary is printed early and the run fails.
    if (module == nullptr) {
        std::printf("%d passed, %d failed\n", passed, failed);
        return 1;
    }
    // The cast goes through void* because GetProcAddress returns a generic function pointer type.
    const auto entry = reinterpret_cast<MainProc>(reinterpret_cast<void*>(GetProcAddress(module, "main")));
    check(entry != nullptr, "GetProcAddress(\"main\")");
    if (entry == nullptr) {
        std::printf("%d passed, %d failed\n", passed, failed);
        return 1;
    }

    // Must come before the first call to main, so every block the plug-in allocates from here on
    // is counted and can be looked up.
    const bool watching = heapprobe::watch(module);
    check(watching, "the plug-in's C runtime allocations can be watched (malloc, calloc, realloc, free imports)");

    // A null callback must yield null before any record exists.
    check(entry(nullptr) == nullptr, "main without a host callback answers null");

    // A version answer of 0 makes main refuse. The log is cleared so only this call's host
    // requests are counted.
    versionAnswer = 0;
    hostOpcodes.clear();
    // Heap totals before and after the refused call must match, so a refusal may not even leave a
    // temporary block behind.
    const std::size_t beforeRefusal = heapprobe::liveHeapBytes();
    void* refused = entry(hostCallback);
    const std::size_t afterRefusal = heapprobe::liveHeapBytes();
    check(refused == nullptr, "main answers null when the host answers audioMasterVersion with 0");
    checkEqual(afterRefusal, beforeRefusal, "a refused main allocates nothing");
    check(hostOpcodes.size() == 1 && hostOpcodes[0] == audioMasterVersion,
          "main asks the host for audioMasterVersion only");
    // Restores the normal answer for every later main call.
    versionAnswer = 2400;

    void* recordAddress = entry(hostCallback);
    check(recordAddress != nullptr, "main answers a record when the host answers its version");
    if (recordAddress != nullptr) {
        Instance instance(recordAddress);
        // The object address is read now, while the record is alive. The record lies inside the
        // object, so it must not be read again after effClose.
        void* object = reinterpret_cast<void*>(instance.record.pointer("object"));
        checkRecord(instance, module);
        checkBaseAnswers(instance);
        checkEffectAnswers(instance);
        checkEqual(instance.send(effClose), std::intptr_t{1}, "effClose answers 1");
        // The saved pointer is used only as a lookup key in the probe, never dereferenced.
        check(!heapprobe::isLiveBlock(object), "effClose frees the instance's object");
    }

    // A second instance, once the first has set up whatever the module keeps
    // per process: a create/close cycle must leave nothing of the plug-in's
    // allocations behind.
    const std::size_t baseline = heapprobe::liveHeapBytes();
    // The baseline was taken after the first instance closed, so per-process state the module set
    // up then is not counted as this instance's memory.
    void* again = entry(hostCallback);
    // Measured right after main returns, before any other call.
    const std::size_t during = heapprobe::liveHeapBytes();
    check(again != nullptr, "a second main answers a record");
    if (again != nullptr) {
        Instance instance(again);
        void* object = reinterpret_cast<void*>(instance.record.pointer("object"));
        // The embedded record alone takes kRecordBytes, so an instance must show growth of at
        // least 144 or 192 bytes.
        check(during >= baseline + kRecordBytes, "an instance holds heap memory",
              "grew by " + number(static_cast<long long>(during - baseline)));
        const std::intptr_t closed = instance.send(effClose);
        // Read immediately after effClose, before any further call could allocate.
        const std::size_t after = heapprobe::liveHeapBytes();
        checkEqual(closed, std::intptr_t{1}, "effClose answers 1");
        check(!heapprobe::isLiveBlock(object), "effClose frees the instance's object");
        // The test is equality with the baseline, not just a freed object: any block still alive
        // from this instance shows as a positive byte count.
        check(after == baseline, "effClose releases every block the instance allocated",
              number(static_cast<long long>(after) - static_cast<long long>(baseline)) + " bytes left");
    }

    // Unloads only after both instances are closed, so no entry point into the DLL is called
    // afterwards.
    FreeLibrary(module);
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
