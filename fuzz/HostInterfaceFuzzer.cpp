// Drives one plug-in instance through its effect record the way a careless
// host might: dispatcher calls with any opcode, index, value and opt (ptr
// pointing at a host-sized buffer or at the structure the opcode expects),
// parameters of any index and any float, program and sample-rate changes,
// suspend/resume, closing and reopening, and blocks of 0 to 8192 frames of
// arbitrary samples, replacing or accumulating, in place or not.
//
// Invariants: no crash or sanitizer report; every output sample finite and
// within 0.999999 times the current ceiling gain (for the accumulating entry:
// the part it added); texts the plug-in writes end with a NUL inside the size
// the host allowed, and nothing is written outside it; parameters 0 to 4 read
// back within 0..1.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "host/VstInterface.h"
#include "loader/PluginLibrary.h"

namespace {

using fuzz::check;

// Size of the buffer that every opcode without a special case receives. It is larger than any
// allowance textAllowance returns (256 at most), so bytes past the allowance always exist to be
// checked.
constexpr std::size_t kBufferBytes = 512;
// Fill byte for buffers whose writes must show. It is not NUL, so a terminator the plug-in writes
// stands out from the fill.
constexpr unsigned char kCanary = 0xA5;
// Upper bound of a block's frame count in processBlock; each channel array gets one more slot, for
// the guard sample.
constexpr std::int32_t kMaxFrames = 8192;

// Bytes a text request may fill, terminator included; 0 for opcodes that
// must not write through ptr at all.
std::size_t textAllowance(std::int32_t opcode) {
    // dispatch treats every byte from the returned count to the end of the buffer as forbidden.
    // For effGetErrorText, bytes 256 to 511 must still hold the fill afterwards.
    switch (opcode) {
    case effGetProgramName:
    case effGetProgramNameIndexed:
        return kVstMaxProgNameLen;
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName:
        return kParamTextCapacity;
    case effGetEffectName:
        return kVstMaxEffectNameLen;
    case effGetVendorString:
    case effGetProductString:
    case effShellGetNextPlugin:
        return kVstMaxVendorStrLen;
    case effGetErrorText:
        return 256;
    default:
        // Zero makes the whole 512-byte buffer forbidden, so any write through ptr by an opcode
        // not listed here aborts the run.
        return 0;
    }
}

// The gain the ceiling parameter stands for (-24 to 0 dB, 0 dB above -0.1 dB).
double ceilingGainOf(float value) {
    // Maps 0..1 linearly to -24..0 dB. For example, 0.5 gives -12 dB and 10^(-0.6) ≈ 0.251, and 0
    // gives 10^(-1.2) ≈ 0.063. Anything from about 0.9958 up yields exactly 1.0, and so does NaN,
    // because the comparison is false.
    const double decibels = static_cast<double>(value) * 24.0 - 24.0;
    return decibels <= -0.1 ? std::pow(10.0, decibels * 0.05) : 1.0;
}

// The real plug-in module, loaded once as a host would.
PluginLibrary& module() {
    // A function-local static, so the library loaded by LLVMFuzzerInitialize stays loaded for
    // every input.
    static PluginLibrary library;
    return library;
}

// Holds one plug-in instance for one fuzz input and turns the input's bytes into a sequence of
// host actions on it. effect points at the live instance and is replaced whenever that instance is
// closed.
class Session {
  public:
    // create aborts rather than return null, so a constructed Session always has an instance.
    explicit Session(FuzzedDataProvider& provider) : data(provider) { effect = create(); }
    ~Session() {
        // Closes the instance still open when the input is used up, so no instance carries over
        // into the next input.
        if (effect != nullptr) {
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        }
    }

    void run() {
        while (data.remaining_bytes() > 0 && effect != nullptr) {
            // Ten equally likely choices: dispatch and processBlock get two each, every other
            // action one. A byte is read on each step, so the loop ends once the input runs dry.
            switch (data.ConsumeIntegralInRange<int>(0, 9)) {
            case 0:
            case 1:
                dispatch();
                break;
            case 2: {
                const std::int32_t index = fuzz::consumeIndex(data);
                const float value = fuzz::consumeNastyFloat(data);
                fuzz::trace("setParameter %d %g", index, value);
                // No range is enforced here: negative or large indexes and NaN or infinite values
                // reach the plug-in as they are.
                effect->setParameter(effect, index, value);
                break;
            }
            case 3:
                checkParameters();
                break;
            case 4: {
                // The range -2 to 7 includes negative program numbers.
                const auto program = data.ConsumeIntegralInRange<std::int32_t>(-2, 7);
                fuzz::trace("effSetProgram %d", program);
                effect->dispatcher(effect, effSetProgram, 0, program, nullptr, 0.0f);
                break;
            }
            case 5: {
                const float rate = fuzz::consumeNastyFloat(data);
                fuzz::trace("effSetSampleRate %g", rate);
                effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, rate);
                break;
            }
            case 6: {
                // The values -1 and 2 lie outside the usual off/on pair.
                const auto on = data.ConsumeIntegralInRange<std::int32_t>(-1, 2);
                fuzz::trace("effMainsChanged %d", on);
                effect->dispatcher(effect, effMainsChanged, 0, on, nullptr, 0.0f);
                break;
            }
            case 7:
            case 8:
                processBlock();
                break;
            default:
                fuzz::trace("effClose and a new instance");
                // The old instance is closed first and then replaced, so its pointer is never used
                // after effClose.
                effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
                effect = create();
                break;
            }
        }
    }

  private:
    static AEffect* create() {
        AEffect* e = module().instantiate(fuzz::fuzzHost);
        // A null answer or a wrong magic number aborts at once.
        check(e != nullptr && e->magic == kEffectMagic, "main answered no effect");
        return e;
    }

    void checkParameters() {
        // A NaN fails both comparisons, so it breaks the check as well.
        for (std::int32_t i = 0; i < 5; ++i) {
            const float v = effect->getParameter(effect, i);
            check(v >= 0.0f && v <= 1.0f, "parameter outside 0..1", i, v);
        }
        // Any other index answers something, without crashing.
        (void)effect->getParameter(effect, fuzz::consumeIndex(data));
    }

    void dispatch() {
        // Half the time an opcode near the known ones (-2 to 80), otherwise any 32-bit value.
        std::int32_t opcode = data.ConsumeBool() ? data.ConsumeIntegralInRange<std::int32_t>(-2, 80)
                                                 : data.ConsumeIntegral<std::int32_t>();
        const std::int32_t index = fuzz::consumeIndex(data);
        // Either a small value or any 32-bit value, sign-extended to VstIntPtr.
        VstIntPtr value = data.ConsumeBool() ? data.ConsumeIntegralInRange<VstIntPtr>(-2, 8)
                                             : static_cast<VstIntPtr>(data.ConsumeIntegral<std::int32_t>());
        const float opt = fuzz::consumeNastyFloat(data);
        fuzz::trace("dispatcher %d index %d value %lld opt %g", opcode, index, static_cast<long long>(value), opt);

        switch (opcode) {
        // The instance is gone after effClose, so a new one is made and the buffer checks below
        // are skipped.
        case effClose:
            effect->dispatcher(effect, effClose, index, value, nullptr, opt);
            effect = create();
            return;
        case effSetProgramName:
        case effString2Parameter:
        case effCanDo: {
            // A NUL-terminated text of any length, in a block of exactly its size.
            std::string text = data.ConsumeRandomLengthString(200);
            // Any read past the terminator leaves the heap block, where a sanitizer reports it.
            std::vector<char> block(text.begin(), text.end());
            block.push_back('\0');
            // Only effCanDo is also tried with a null text.
            const bool nullText = opcode == effCanDo && data.ConsumeBool();
            effect->dispatcher(effect, opcode, index, value, nullText ? nullptr : block.data(), opt);
            if (opcode == effSetProgramName) {
                // A renamed program must still read back with a terminator, whatever the length of
                // the name just sent.
                checkProgramName();
            }
            return;
        }
        case effEditGetRect: {
            // Starts null. When the plug-in answers nonzero, it must have stored a rectangle of
            // positive width and height.
            ERect* rect = nullptr;
            const VstIntPtr answer = effect->dispatcher(effect, opcode, index, value, &rect, opt);
            if (answer != 0) {
                check(rect != nullptr, "effEditGetRect answered 1 without a rectangle");
                check(rect->bottom > rect->top && rect->right > rect->left, "empty editor rectangle");
            }
            return;
        }
        case effEditOpen:
        case effEditClose:
        case effEditIdle:
            // The editor fuzzer gives the editor real windows; a host here
            // has none to give (ptr null).
            effect->dispatcher(effect, opcode, index, value, nullptr, opt);
            return;
        case effGetChunk: {
            // The pointer starts non-null, pointing at itself. The check looks only at the answer,
            // and any nonzero size aborts.
            void* chunk = &chunk;
            const VstIntPtr size = effect->dispatcher(effect, opcode, index, value, &chunk, opt);
            check(size == 0, "a chunk was offered", static_cast<double>(size));
            return;
        }
        case effSetChunk: {
            // Up to 64 bytes, with their count passed as value.
            std::vector<unsigned char> chunk = data.ConsumeBytes<unsigned char>(64);
            effect->dispatcher(effect, opcode, index, static_cast<VstIntPtr>(chunk.size()), chunk.data(), opt);
            return;
        }
        case effSetSpeakerArrangement:
        case effGetSpeakerArrangement: {
            // Both arguments are pointers to (pointers to) arrangements.
            VstSpeakerArrangement arrangements[2] = {};
            VstSpeakerArrangement* holders[2] = {&arrangements[0], &arrangements[1]};
            void* in = opcode == effGetSpeakerArrangement ? static_cast<void*>(&holders[0])
                                                          : static_cast<void*>(&arrangements[0]);
            void* out = opcode == effGetSpeakerArrangement ? static_cast<void*>(&holders[1])
                                                           : static_cast<void*>(&arrangements[1]);
            // Either argument may be replaced by null, independently of the other.
            const bool noInput = data.ConsumeBool();
            const bool noOutput = data.ConsumeBool();
            effect->dispatcher(effect, opcode, index, noInput ? 0 : reinterpret_cast<VstIntPtr>(in),
                               noOutput ? nullptr : out, opt);
            if (opcode == effGetSpeakerArrangement) {
                // A holder that was passed must come back null after effGetSpeakerArrangement; an
                // argument replaced by null is not checked.
                check(noInput || holders[0] == nullptr, "input arrangement holder not cleared");
                check(noOutput || holders[1] == nullptr, "output arrangement holder not cleared");
            }
            return;
        }
        default:
            break;
        }

        // Everything else gets a host-sized buffer: zeroed or filled with a
        // canary, so that any write shows.
        unsigned char buffer[kBufferBytes];
        // Half the time zeroed, half canary-filled. fill records which, so the comparisons below
        // work for both.
        const bool zeroed = data.ConsumeBool();
        std::memset(buffer, zeroed ? 0 : kCanary, sizeof buffer);
        const unsigned char fill = buffer[0];
        effect->dispatcher(effect, opcode, index, value, buffer, opt);

        const std::size_t allowed = textAllowance(opcode);
        // For example, effGetEffectName allows kVstMaxEffectNameLen bytes, so every byte from
        // there up to 511 must still equal fill.
        for (std::size_t i = allowed; i < sizeof buffer; ++i) {
            check(buffer[i] == fill, "written beyond the allowed text size", opcode, static_cast<double>(i));
        }
        // Only a canary buffer can show a missing terminator; a zeroed one already has a NUL at
        // every byte.
        if (allowed > 0 && !zeroed) {
            bool touched = false;
            bool terminated = false;
            // The scan stops at the first NUL. If any byte before it changed, a NUL within the
            // allowance must exist. A buffer left entirely as fill counts as no write and passes.
            for (std::size_t i = 0; i < allowed; ++i) {
                touched = touched || buffer[i] != fill;
                if (buffer[i] == '\0') {
                    terminated = true;
                    break;
                }
            }
            check(!touched || terminated, "text without a terminator inside the allowed size", opcode);
        }
    }

    void checkProgramName() {
        char name[kBufferBytes];
        std::memset(name, kCanary, sizeof name);
        effect->dispatcher(effect, effGetProgramName, 0, 0, name, 0.0f);
        // Only the first kVstMaxProgNameLen bytes are searched. Because of the canary fill, a NUL
        // found there was written by the plug-in.
        const void* end = std::memchr(name, '\0', kVstMaxProgNameLen);
        check(end != nullptr, "program name without a terminator within 24 bytes");
    }

    // A sample source for one channel of one block.
    struct Source {
        // The kinds are: 0 a constant a, 1 a repeating pattern, 2 a sine of amplitude a, 3 noise
        // scaled by a, and anything else an impulse train of a over b.
        int kind = 0;
        float a = 0.0f;
        float b = 0.0f;
        float pattern[16] = {};
        // At least 1, so the modulo in next never divides by zero; consumeSource sets it from 1 to
        // 16.
        int patternLength = 1;
        std::uint32_t seed = 1;
        double phase = 0.0;
        double step = 0.01;

        float next(std::int32_t n) {
            switch (kind) {
            case 0:
                return a;
            case 1:
                return pattern[n % patternLength];
            case 2:
                phase += step;
                // phase is advanced before use, so the first sample is a·sin(step), not zero.
                return static_cast<float>(static_cast<double>(a) * std::sin(phase));
            case 3: {
                // Unsigned arithmetic, so the product wraps modulo 2^32.
                seed = seed * 1664525u + 1013904223u;
                // The top 24 bits divided by 2^24 give [0, 1), which is then scaled to [-1, 1).
                // For example, seed >> 8 equal to 8388608 gives 0.5 and so 0.
                const double u = static_cast<double>(seed >> 8) / 16777216.0 * 2.0 - 1.0;
                return static_cast<float>(static_cast<double>(a) * u);
            }
            default:
                // The period is patternLength·97 + 1. With patternLength 1, a appears at n = 0,
                // 98, 196 and b everywhere else.
                return (n % (patternLength * 97 + 1)) == 0 ? a : b;
            }
        }
    };

    Source consumeSource() {
        Source s;
        // Every field is drawn whatever the kind, so the bytes one source takes from the input do
        // not depend on its kind.
        s.kind = data.ConsumeIntegralInRange<int>(0, 4);
        s.a = fuzz::consumeNastyFloat(data);
        s.b = fuzz::consumeNastyFloat(data);
        s.patternLength = data.ConsumeIntegralInRange<int>(1, 16);
        for (int i = 0; i < s.patternLength; ++i) {
            s.pattern[i] = fuzz::consumeNastyFloat(data);
        }
        s.seed = data.ConsumeIntegral<std::uint32_t>();
        // 1 to 2000 thousandths: a phase step from 0.001 to 2.0 radians.
        s.step = data.ConsumeIntegralInRange<int>(1, 2000) * 0.001;
        return s;
    }

    void processBlock() {
        // Half the time a short block of up to 128 frames. Zero frames can come from either range.
        const std::int32_t frames = data.ConsumeBool() ? data.ConsumeIntegralInRange<std::int32_t>(0, 128)
                                                       : data.ConsumeIntegralInRange<std::int32_t>(0, kMaxFrames);
        const bool accumulate = data.ConsumeBool();
        const int layout = data.ConsumeIntegralInRange<int>(0, 3);
        Source left = consumeSource();
        // The copy is taken before left produces anything, so both channels get identical samples,
        // noise included.
        Source right = data.ConsumeBool() ? left : consumeSource();
        // The right output starts at the negated value. For the accumulating call, this is what
        // the plug-in adds to.
        const float prefill = data.ConsumeFloatingPointInRange<float>(-4.0f, 4.0f);

        // One slot past the block, for the guard sample.
        const auto size = static_cast<std::size_t>(frames) + 1;
        std::vector<float> in[2] = {std::vector<float>(size), std::vector<float>(size)};
        std::vector<float> out[2] = {std::vector<float>(size, prefill), std::vector<float>(size, -prefill)};
        for (std::int32_t n = 0; n < frames; ++n) {
            in[0][n] = left.next(n);
            in[1][n] = right.next(n);
        }
        // One sample past the block on every array: it must stay as it was.
        const float guard = 12345.0f;
        // The guards are checked afterwards through outputs, so in place it is the input arrays'
        // guards that must survive.
        in[0][frames] = in[1][frames] = out[0][frames] = out[1][frames] = guard;

        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        // Layout 0 keeps four separate arrays; layout 2 keeps the outputs separate.
        switch (layout) {
        case 1: // in place
            outputs[0] = inputs[0];
            outputs[1] = inputs[1];
            break;
        case 2: // one input array for both channels
            inputs[1] = inputs[0];
            break;
        case 3: // in place, channels crossed
            outputs[0] = inputs[1];
            outputs[1] = inputs[0];
            break;
        default:
            break;
        }
        // Taken after aliasing, so in place it holds the input samples, which the accumulating
        // call adds to.
        std::vector<float> before[2] = {std::vector<float>(outputs[0], outputs[0] + size),
                                        std::vector<float>(outputs[1], outputs[1] + size)};

        // Read before processing, so the bound matches the setting the block runs with.
        const double ceiling = ceilingGainOf(effect->getParameter(effect, 0));
        fuzz::trace("%s %d frames, layout %d, sources %d (%g, %g) and %d (%g, %g)",
                    accumulate ? "process" : "processReplacing", frames, layout, left.kind, left.a, left.b, right.kind,
                    right.a, right.b);
        if (accumulate) {
            effect->process(effect, inputs, outputs, frames);
        } else {
            effect->processReplacing(effect, inputs, outputs, frames);
        }

        // For example, a ceiling of 1.0 gives a bound of 0.999999, and a parameter of 0.5 gives
        // about 0.251.
        const float bound = static_cast<float>(0.999999 * ceiling);
        for (int c = 0; c < 2; ++c) {
            check(outputs[c][frames] == guard, "written past the block", c);
            for (std::int32_t n = 0; n < frames; ++n) {
                const float y = outputs[c][n];
                if (!accumulate) {
                    // A replacing block must produce finite samples within the bound, whatever its
                    // input.
                    check(std::isfinite(y), "output not finite", c, n);
                    check(std::fabs(y) <= bound, "output above the ceiling", y, bound);
                    continue;
                }
                const float x = before[c][n];
                // In place, x is an input sample and may be NaN or infinite; such a sample is left
                // unchecked.
                if (!std::isfinite(x)) {
                    continue; // the host's own non-finite sample stays so
                }
                check(std::isfinite(y), "accumulated output not finite", c, n);
                const float larger = std::fmax(std::fabs(x), std::fabs(y));
                // One unit in the last place at the larger magnitude covers the rounding of x plus
                // the added part. For x = 4 and y = 4.5 that unit is 2^-21, about 4.8e-7.
                const double rounding = static_cast<double>(std::nextafter(larger, INFINITY) - larger);
                const double added = static_cast<double>(y) - static_cast<double>(x);
                check(std::fabs(added) <= static_cast<double>(bound) + rounding, "added part above the ceiling", added,
                      bound);
            }
        }
    }

    // Refers to the provider owned by LLVMFuzzerTestOneInput, which outlives the session.
    FuzzedDataProvider& data;
    AEffect* effect = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Runs once before any input. A load failure aborts with the loader's message, so no input
    // runs without the module.
    if (!module().load(ORVANTA_MODULE_PATH)) {
        fuzz::fail(module().error().c_str());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    // Each input gets its own provider and session, and the session's destructor closes the last
    // instance before the next input.
    FuzzedDataProvider data(bytes, size);
    Session session(data);
    session.run();
    return 0;
}
