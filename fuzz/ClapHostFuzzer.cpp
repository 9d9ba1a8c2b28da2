// Drives the CLAP module the way a careless host might: instances made,
// initialised and destroyed in any order; activation at any rate; process
// calls with blocks of 0 to 8192 frames, any buffer layout (missing ports,
// channels or buffers, in place, crossed) and parameter events of any id,
// value, time and order, with events of other types and spaces among them;
// flush while stopped; parameter queries with any id, value and text
// capacity; text parsing of any string; state saved and loaded through
// streams that take or give any number of bytes, including broken ones.
//
// Invariants: no crash or sanitizer report; every output sample of a
// processed block finite and within 0.999999 times the largest ceiling in
// force during the block; texts end with a NUL inside the capacity, nothing
// written beyond it; parameter values inside their ranges; a saved state
// loads back into another instance with the same values.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "clap/ClapInterface.h"

namespace {

using fuzz::check;

// Passed as the largest block size at activation; processBlock never asks for more frames than
// this.
constexpr std::int32_t kMaxFrames = 8192;
// Fill byte for the text buffer; any byte at or past the capacity that no longer holds it was
// written by value_to_text.
constexpr unsigned char kCanary = 0xA5;

// A function-local static, so the factory found once in LLVMFuzzerInitialize is shared by every
// Session; it stays null until then.
const clap_plugin_factory*& factorySlot() {
    static const clap_plugin_factory* found = nullptr;
    return found;
}

const void* noExtension(const clap_host*, const char*) { return nullptr; }
void ignore(const clap_host*) {}
// A host that offers no extension and ignores every request; create() relies on this to expect
// that no editor can be made without a timer.
const clap_host kHost = {{1, 1, 0}, nullptr, "fuzz", "tessfold", "", "1", noExtension, ignore, ignore, ignore};

// Clamps to -24..0 dB and treats anything above -0.1 dB as unity gain: -6 dB gives 10^-0.3, about
// 0.501; -0.05 dB gives 1.0; -30 dB is clamped to -24 and gives about 0.063.
double ceilingGain(double decibels) {
    const double d = std::fmin(std::fmax(decibels, -24.0), 0.0);
    return d <= -0.1 ? std::pow(10.0, d * 0.05) : 1.0;
}

// Each event lives in its own byte vector, so its length can match whatever size the header
// claims; get() gives null for an index past the end. ctx points at this object, so an Events must
// not be copied or moved while the plug-in reads the list.
struct Events {
    std::vector<std::vector<unsigned char>> storage; // each event in a block of its own size
    clap_input_events list{
        this,
        [](const clap_input_events* l) { return std::uint32_t(static_cast<const Events*>(l->ctx)->storage.size()); },
        [](const clap_input_events* l, std::uint32_t i) -> const clap_event_header* {
            const auto& s = static_cast<const Events*>(l->ctx)->storage;
            return i < s.size() ? reinterpret_cast<const clap_event_header*>(s[i].data()) : nullptr;
        }};
};

// Output events: counted, and each checked to be one of the three kinds the plug-in sends.
clap_output_events sink = {nullptr, [](const clap_output_events*, const clap_event_header* e) {
                               check(e->type == CLAP_EVENT_PARAM_VALUE || e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ||
                                         e->type == CLAP_EVENT_PARAM_GESTURE_END,
                                     "unexpected output event", e->type);
                               // Accepts every event, so pushing an output event never fails for
                               // the plug-in.
                               return true;
                           }};

// One object serves as both output and input stream. step caps each read or write, forcing the
// plug-in to loop; at is the read cursor; calls counts both directions together.
struct Stream {
    std::vector<unsigned char> bytes;
    std::size_t at = 0;
    std::uint64_t step = 1;
    int failAfter = -1; // calls before the stream reports an error; -1: never
    bool lie = false;   // claims more bytes than asked
    int calls = 0;
    // Appends at most step bytes and reports that count: a 10-byte write with step 3 takes four
    // calls (3, 3, 3, 1).
    clap_ostream out{this, [](const clap_ostream* s, const void* buffer, std::uint64_t size) -> std::int64_t {
                         auto* self = static_cast<Stream*>(s->ctx);
                         // Calls are counted only while failure is armed; once calls reach
                         // failAfter, that call and every later one returns -1, so a failAfter of
                         // 0 fails the very first call.
                         if (self->failAfter >= 0 && self->calls++ >= self->failAfter) {
                             return -1;
                         }
                         const std::uint64_t n = size < self->step ? size : self->step;
                         const auto* b = static_cast<const unsigned char*>(buffer);
                         self->bytes.insert(self->bytes.end(), b, b + n);
                         return std::int64_t(n);
                     }};
    clap_istream in{this, [](const clap_istream* s, void* buffer, std::uint64_t size) -> std::int64_t {
                        auto* self = static_cast<Stream*>(s->ctx);
                        if (self->failAfter >= 0 && self->calls++ >= self->failAfter) {
                            return -1;
                        }
                        std::uint64_t n = size < self->step ? size : self->step;
                        // Also limited by the bytes left, so at the end of the data the read
                        // returns 0.
                        n = n < self->bytes.size() - self->at ? n : self->bytes.size() - self->at;
                        if (n > 0) {
                            std::memcpy(buffer, self->bytes.data() + self->at, std::size_t(n));
                        }
                        self->at += std::size_t(n);
                        // A lying stream reports size + 1 bytes, more than the buffer holds,
                        // whatever was actually copied.
                        return self->lie ? std::int64_t(size + 1) : std::int64_t(n);
                    }};
};

// Holds at most one instance at a time. Each step consumes a choice of action from the fuzz input;
// the constructor creates an instance and the destructor destroys it.
class Session {
  public:
    explicit Session(FuzzedDataProvider& provider) : data(provider) { create(); }
    ~Session() { destroy(); }

    void run() {
        while (data.remaining_bytes() > 0) {
            // After action 11 has destroyed the instance, the next step first creates a new one.
            if (plugin == nullptr) {
                create();
                if (plugin == nullptr) {
                    return;
                }
            }
            // Twelve actions, with processing given three of the twelve choices.
            switch (data.ConsumeIntegralInRange<int>(0, 11)) {
            case 0: {
                const double rate = fuzz::consumeNastyFloat(data);
                fuzz::trace("activate %g", rate);
                // CLAP needs deactivate before another activate; active keeps the result, so a
                // refused rate leaves the instance inactive.
                if (active) {
                    deactivate();
                }
                active = plugin->activate(plugin, rate, 1, kMaxFrames);
                break;
            }
            case 1:
                if (active) {
                    deactivate();
                }
                break;
            case 2:
            case 3:
            case 4:
                if (active) {
                    processBlock();
                }
                break;
            case 5:
                if (active) {
                    fuzz::trace("reset");
                    plugin->reset(plugin);
                }
                break;
            case 6:
                flush();
                break;
            case 7:
                queryParameters();
                break;
            case 8:
                parseText();
                break;
            case 9:
                saveAndLoad();
                break;
            case 10:
                loadBytes();
                break;
            default:
                fuzz::trace("destroy and a new instance");
                destroy();
                break;
            }
        }
    }

  private:
    // init must succeed before extensions are queried; both the params and state extensions are
    // required, and the GUI must refuse to create an editor.
    void create() {
        plugin = factorySlot()->create_plugin(factorySlot(), &kHost, "com.tessfold.orvanta3");
        check(plugin != nullptr, "no instance");
        check(plugin->init(plugin), "init failed");
        params = static_cast<const clap_plugin_params*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
        state = static_cast<const clap_plugin_state*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
        check(params != nullptr && state != nullptr, "missing extension");
        // Without the host's timer there is no editor to open.
        const auto* gui = static_cast<const clap_plugin_gui*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
        check(gui != nullptr && !gui->create(plugin, "x11", false), "an editor without the host's timer");
    }

    // Deactivates first, because CLAP does not allow destroying an active instance; returns at
    // once when there is no instance.
    void destroy() {
        if (plugin == nullptr) {
            return;
        }
        if (active) {
            deactivate();
        }
        plugin->destroy(plugin);
        plugin = nullptr;
    }

    void deactivate() {
        plugin->deactivate(plugin);
        active = false;
    }

    // get_value must succeed; this is called only with ids 0..5.
    double value(clap_id id) {
        double v = 0.0;
        check(params->get_value(plugin, id, &v), "get_value refused", id);
        return v;
    }

    // Adds 0..12 events. One in eight is odd, with a claimed size of 16..56 and a random space id.
    // Half the times fall within frames + 2, that is up to two past the block's end, and the rest
    // are any 32-bit value; half the types are PARAM_VALUE and the rest are 0..13; ids are mostly
    // 0..7.
    void consumeEvents(Events& events, std::uint32_t frames, double& loudestCeiling) {
        const int count = data.ConsumeIntegralInRange<int>(0, 12);
        for (int i = 0; i < count; ++i) {
            clap_event_param_value e = {};
            const bool odd = data.ConsumeIntegralInRange<int>(0, 7) == 0;
            e.header.size = odd ? data.ConsumeIntegralInRange<std::uint32_t>(16, 56) : sizeof e;
            e.header.time = data.ConsumeBool() ? data.ConsumeIntegralInRange<std::uint32_t>(0, frames + 2)
                                               : data.ConsumeIntegral<std::uint32_t>();
            e.header.space_id = odd ? data.ConsumeIntegral<std::uint16_t>() : CLAP_CORE_EVENT_SPACE_ID;
            e.header.type =
                data.ConsumeBool() ? CLAP_EVENT_PARAM_VALUE : data.ConsumeIntegralInRange<std::uint16_t>(0, 13);
            e.param_id =
                data.ConsumeBool() ? data.ConsumeIntegralInRange<clap_id>(0, 7) : data.ConsumeIntegral<clap_id>();
            e.value = data.ConsumeBool() ? double(fuzz::consumeNastyFloat(data)) : data.ConsumeFloatingPoint<double>();
            std::vector<unsigned char> block(sizeof e);
            std::memcpy(block.data(), &e, sizeof e);
            // A smaller claimed size cuts off the tail of the event and a larger one pads it with
            // zeros, so the plug-in must read only what the header allows.
            block.resize(e.header.size); // exactly the size the header claims
            events.storage.push_back(std::move(block));
            // Any event for id 0 raises the bound, even one the plug-in should ignore for its type
            // or space, so the bound covers every ceiling that could be in force during the block;
            // NaN is skipped.
            if (e.param_id == 0 && !std::isnan(e.value)) {
                loudestCeiling = std::fmax(loudestCeiling, ceilingGain(e.value));
            }
        }
        fuzz::trace("%d events", count);
    }

    // Half the blocks are at most 128 frames. Every buffer holds one extra guard sample, and the
    // outputs start at 9 and -9, above any ceiling gain (at most 1.0), so a sample the plug-in
    // leaves unwritten fails the bound.
    void processBlock() {
        const std::int32_t frames = data.ConsumeBool() ? data.ConsumeIntegralInRange<std::int32_t>(0, 128)
                                                       : data.ConsumeIntegralInRange<std::int32_t>(0, kMaxFrames);
        const int layout = data.ConsumeIntegralInRange<int>(0, 6);
        const float level = fuzz::consumeNastyFloat(data);
        const auto size = std::size_t(frames) + 1;
        std::vector<float> in[2] = {std::vector<float>(size), std::vector<float>(size)};
        std::vector<float> out[2] = {std::vector<float>(size, 9.0f), std::vector<float>(size, -9.0f)};
        std::uint32_t seed = data.ConsumeIntegral<std::uint32_t>();
        for (std::int32_t n = 0; n < frames; ++n) {
            for (auto& channel : in) {
                seed = seed * 1664525u + 1013904223u;
                // A linear congruential generator: seed >> 8 leaves 24 bits, and dividing by 2^23
                // and subtracting 1 gives [-1, 1), scaled by level.
                channel[std::size_t(n)] = level * float(double(seed >> 8) / 8388608.0 - 1.0);
            }
        }
        const float guard = 12345.0f;
        in[0][frames] = in[1][frames] = out[0][frames] = out[1][frames] = guard;
        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        // Fields: 32-bit channel arrays, no 64-bit arrays, two channels, zero latency, no constant
        // mask.
        clap_audio_buffer input = {inputs, nullptr, 2, 0, 0};
        clap_audio_buffer output = {outputs, nullptr, 2, 0, 0};
        std::uint32_t inputCount = 1, outputCount = 1;
        bool valid = true;
        // Layouts 0 to 2 are valid (separate, in place, in place and crossed); layouts 3 to 6
        // break the buffers and must be refused.
        switch (layout) {
        case 1: // in place
            outputs[0] = inputs[0];
            outputs[1] = inputs[1];
            break;
        case 2: // in place, crossed
            outputs[0] = inputs[1];
            outputs[1] = inputs[0];
            break;
        case 3: // no ports
            inputCount = data.ConsumeBool() ? 0 : 1;
            // Either no input and 0 or 1 output, or one input and no output; both ports are never
            // present together.
            outputCount = inputCount == 0 ? data.ConsumeIntegralInRange<std::uint32_t>(0, 1) : 0;
            valid = false;
            break;
        case 4: // mono buffers
            input.channel_count = data.ConsumeIntegralInRange<std::uint32_t>(0, 1);
            output.channel_count = data.ConsumeIntegralInRange<std::uint32_t>(0, 2);
            valid = false;
            break;
        case 5: // missing sample arrays
            (data.ConsumeBool() ? inputs : outputs)[data.ConsumeIntegralInRange<int>(0, 1)] = nullptr;
            valid = false;
            break;
        case 6: // no 32-bit buffers
            (data.ConsumeBool() ? input : output).data32 = nullptr;
            valid = false;
            break;
        default:
            break;
        }
        // The bound starts from the ceiling already in force: parameter 0, in dB.
        double loudestCeiling = ceilingGain(value(0));
        Events events;
        consumeEvents(events, std::uint32_t(frames), loudestCeiling);
        // No steady time or transport; half the time there is no input event list at all.
        const clap_process process = {0,           std::uint32_t(frames),
                                      nullptr,     &input,
                                      &output,     inputCount,
                                      outputCount, data.ConsumeBool() ? &events.list : nullptr,
                                      &sink};
        fuzz::trace("process %d frames, layout %d, level %g", frames, layout, level);
        const std::int32_t status = plugin->process(plugin, &process);
        // The status must be CONTINUE exactly when the layout is valid.
        check((status == CLAP_PROCESS_CONTINUE) == valid, "process status", status, layout);
        if (!valid) {
            return;
        }
        // Relative slack of 1e-6 for float rounding: a -1 dB ceiling (gain about 0.8913) gives a
        // bound of about 0.8913.
        const double bound = 0.999999 * loudestCeiling * (1.0 + 1e-6);
        for (int c = 0; c < 2; ++c) {
            // In the in-place layouts the output arrays are the input arrays, whose guard holds
            // the same value, so this check holds for them too.
            check(outputs[c][frames] == guard, "written past the block", c);
            for (std::int32_t n = 0; n < frames; ++n) {
                const float y = outputs[c][n];
                check(std::isfinite(y), "output not finite", c, n);
                check(std::fabs(double(y)) <= bound, "output above the ceiling", y, bound);
            }
        }
    }

    void flush() {
        double unused = 0.0;
        Events events;
        consumeEvents(events, 0, unused);
        fuzz::trace("flush");
        // Flush is called whether or not the instance is active; its events carry a frame count of
        // 0 and no ceiling bound is kept.
        params->flush(plugin, data.ConsumeBool() ? &events.list : nullptr, &sink);
        checkValues();
    }

    void checkValues() {
        // Id 0 lies in -24..0, id 1 in 0..24, and ids 2 to 5 in 0..1.
        static const double ranges[6][2] = {{-24, 0}, {0, 24}, {0, 1}, {0, 1}, {0, 1}, {0, 1}};
        for (clap_id id = 0; id < 6; ++id) {
            const double v = value(id);
            check(v >= ranges[id][0] && v <= ranges[id][1], "value outside its range", id, v);
        }
        // The latency of either mode, whatever the switch and the activations did.
        const auto* latency = static_cast<const clap_plugin_latency*>(plugin->get_extension(plugin, CLAP_EXT_LATENCY));
        // The latency extension is assumed present; its answer must be one of the two values,
        // whatever the mode and the activations did.
        const std::uint32_t samples = latency->get(plugin);
        check(samples == 39 || samples == 94, "latency of no mode", samples);
    }

    // Ids are mostly 0..7, so both known (0..5) and unknown ids are asked for. The capacity of
    // 0..40 stays inside the 64-byte buffer; with capacity 0, a successful write fails the
    // terminator check.
    void queryParameters() {
        const clap_id id =
            data.ConsumeBool() ? data.ConsumeIntegralInRange<clap_id>(0, 7) : data.ConsumeIntegral<clap_id>();
        clap_param_info info;
        const bool known = params->get_info(plugin, id, &info);
        check(known == (id < 6), "get_info answer", id);
        double v = 0.0;
        check(params->get_value(plugin, id, &v) == (id < 6), "get_value answer", id);
        const double shown =
            data.ConsumeBool() ? double(fuzz::consumeNastyFloat(data)) : data.ConsumeFloatingPoint<double>();
        const auto capacity = data.ConsumeIntegralInRange<std::uint32_t>(0, 40);
        unsigned char text[64];
        std::memset(text, kCanary, sizeof text);
        fuzz::trace("value_to_text %u %g capacity %u", id, shown, capacity);
        const bool written = params->value_to_text(plugin, id, shown, reinterpret_cast<char*>(text), capacity);
        for (std::size_t i = capacity; i < sizeof text; ++i) {
            check(text[i] == kCanary, "text written beyond the capacity", i, capacity);
        }
        if (written) {
            check(capacity > 0 && std::memchr(text, '\0', capacity) != nullptr, "text without a terminator", capacity);
        }
    }

    void parseText() {
        const clap_id id = data.ConsumeIntegralInRange<clap_id>(0, 7);
        const std::string text = data.ConsumeRandomLengthString(40);
        double v = 0.0;
        fuzz::trace("text_to_value %u '%s'", id, text.c_str());
        // A refusal is allowed; an accepted text must belong to a known id and give a finite
        // value.
        if (params->text_to_value(plugin, id, text.c_str(), &v)) {
            check(id < 6 && std::isfinite(v), "text_to_value answer", id, v);
        }
    }

    // Saves through a stream with a random step; one time in eight it fails after 0..30 calls. A
    // failed save passes only when failure was armed, and an armed failure the save never reaches
    // still lets it succeed.
    void saveAndLoad() {
        Stream saved;
        saved.step = data.ConsumeIntegralInRange<std::uint64_t>(1, 40);
        saved.failAfter = data.ConsumeIntegralInRange<int>(0, 7) == 0 ? data.ConsumeIntegralInRange<int>(0, 30) : -1;
        fuzz::trace("save step %llu", static_cast<unsigned long long>(saved.step));
        if (!state->save(plugin, &saved.out)) {
            check(saved.failAfter >= 0, "save failed on a working stream");
            return;
        }
        // A second, never-activated instance from the same factory.
        const clap_plugin* other = factorySlot()->create_plugin(factorySlot(), &kHost, "com.tessfold.orvanta3");
        check(other != nullptr && other->init(other), "no second instance");
        const auto* otherState = static_cast<const clap_plugin_state*>(other->get_extension(other, CLAP_EXT_STATE));
        const auto* otherParams = static_cast<const clap_plugin_params*>(other->get_extension(other, CLAP_EXT_PARAMS));
        // Resets the shared call count and disarms failure, so reading is not failed by the
        // writes; a new step makes the read chunks differ from the write chunks, and at is still 0
        // from construction.
        saved.calls = 0;
        saved.failAfter = -1;
        saved.step = data.ConsumeIntegralInRange<std::uint64_t>(1, 40);
        check(otherState->load(other, &saved.in), "a saved state did not load");
        for (clap_id id = 0; id < 6; ++id) {
            double mine = 0.0, theirs = 0.0;
            params->get_value(plugin, id, &mine);
            otherParams->get_value(other, id, &theirs);
            check(mine == theirs, "loaded value differs", id, theirs);
        }
        other->destroy(other);
    }

    // Loads 0..40 random bytes, sometimes from a lying or failing stream. The result is ignored,
    // but whether the load is accepted or refused, the values and the latency must still be valid
    // afterwards.
    void loadBytes() {
        Stream bytes;
        bytes.bytes = data.ConsumeBytes<unsigned char>(data.ConsumeIntegralInRange<std::size_t>(0, 40));
        bytes.step = data.ConsumeIntegralInRange<std::uint64_t>(1, 40);
        bytes.lie = data.ConsumeIntegralInRange<int>(0, 7) == 0;
        bytes.failAfter = data.ConsumeIntegralInRange<int>(0, 7) == 0 ? data.ConsumeIntegralInRange<int>(0, 10) : -1;
        fuzz::trace("load %zu bytes", bytes.bytes.size());
        state->load(plugin, &bytes.in);
        checkValues();
    }

    FuzzedDataProvider& data;
    const clap_plugin* plugin = nullptr;
    const clap_plugin_params* params = nullptr;
    const clap_plugin_state* state = nullptr;
    bool active = false;
};

} // namespace

// Runs once before any input: opens the module at the build-time path with RTLD_LOCAL, initialises
// its entry with that path and keeps the factory for every Session.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    void* module = dlopen(ORVANTA_CLAP_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        fuzz::fail(dlerror());
    }
    const auto* entry = static_cast<const clap_plugin_entry*>(dlsym(module, "clap_entry"));
    check(entry != nullptr && entry->init(ORVANTA_CLAP_MODULE_PATH), "no clap_entry");
    factorySlot() = static_cast<const clap_plugin_factory*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    check(factorySlot() != nullptr, "no plug-in factory");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    // A new Session for each input; its destructor destroys the instance, so no instance carries
    // over to the next input.
    Session session(data);
    session.run();
    return 0;
}
