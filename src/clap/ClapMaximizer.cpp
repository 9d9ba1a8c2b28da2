/*
 * Adapts a VST 2 style maximizer effect (MaximizerPlugin, driven through its AEffect record) to
 * the CLAP plug-in interface. Free functions in the anonymous namespace fill the plug-in record
 * and the extension tables, and pass each host call on to the ClapMaximizer found from the plugin
 * pointer. Audio calls split each block at parameter-event times and run the effect over the
 * pieces. Editor gestures come back through hostRequest, wait in the toHost queue and leave as
 * output events from process or flush. The true-peak switch is kept apart in truePeakWanted and
 * reaches the effect only in activate or while deactivated, because it can change the latency.
 */
#include "clap/ClapMaximizer.h"

#include <cmath>
#include <cstring>
#include <new>

#include "clap/ClapParameters.h"
#include "editor/MaximizerEditor.h"
#include "engine/MaximizerPlugin.h"
#include "gui/Platform.h"
#include "host/ModuleInstance.h"

namespace {

ClapMaximizer* self(const clap_plugin* plugin) { return ClapMaximizer::from(plugin); }

// The plug-in record's entries; the thread of each is the one CLAP assigns
// (see ClapMaximizer.h).
bool init(const clap_plugin* p) { return self(p)->init(); }
// Deleting through the plugin pointer runs the destructor, which closes any open editor and frees
// the effect.
void destroy(const clap_plugin* p) { delete self(p); }
bool activate(const clap_plugin* p, double rate, std::uint32_t, std::uint32_t) { return self(p)->activate(rate); }
void deactivate(const clap_plugin* p) { self(p)->deactivate(); }
// Starting and stopping processing need no work: the effect is resumed in activate and suspended
// in deactivate.
bool startProcessing(const clap_plugin*) { return true; }
void stopProcessing(const clap_plugin*) {}
void reset(const clap_plugin* p) { self(p)->reset(); }
std::int32_t process(const clap_plugin* p, const clap_process* audio) { return self(p)->process(audio); }
void onMainThread(const clap_plugin*) {}

// audio-ports: one stereo input and one stereo output that may share buffers.
constexpr clap_id kInputPort = 0, kOutputPort = 1;
// Each direction has exactly one port, so portInfo accepts index 0 only.
std::uint32_t portCount(const clap_plugin*, bool) { return 1; }
bool portInfo(const clap_plugin*, std::uint32_t index, bool input, clap_audio_port_info* info) {
    if (index != 0 || info == nullptr) {
        return false;
    }
    // Zeroing first clears every field not set below and leaves the rest of the name filled with
    // terminators.
    std::memset(info, 0, sizeof *info);
    info->id = input ? kInputPort : kOutputPort;
    std::strcpy(info->name, input ? "Input" : "Output");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    // Each port names the other as its in-place partner (input 0 with output 1), so the host may
    // pass one buffer for both; run's in and out pointers are then equal.
    info->in_place_pair = input ? kOutputPort : kInputPort;
    return true;
}
const clap_plugin_audio_ports audioPorts = {portCount, portInfo};

// The count covers the effect values plus the true-peak switch. Info and text-to-value need no
// instance and go straight to ClapParameters.
std::uint32_t parameterCount(const clap_plugin*) { return ClapParameters::kCount; }
bool parameterInfo(const clap_plugin*, std::uint32_t index, clap_param_info* info) {
    return ClapParameters::info(index, info);
}
// Reading a value and formatting one go through the instance, because they read the live effect or
// the switch.
bool parameterValue(const clap_plugin* p, clap_id id, double* out) { return self(p)->parameterValue(id, out); }
bool valueToText(const clap_plugin* p, clap_id id, double value, char* out, std::uint32_t capacity) {
    return self(p)->parameterText(id, value, out, capacity);
}
bool textToValue(const clap_plugin*, clap_id id, const char* text, double* out) {
    return ClapParameters::textToValue(id, text, out);
}
void flush(const clap_plugin* p, const clap_input_events* in, const clap_output_events* out) {
    self(p)->flush(in, out);
}
const clap_plugin_params params = {parameterCount, parameterInfo, parameterValue, valueToText, textToValue, flush};

bool save(const clap_plugin* p, const clap_ostream* stream) { return self(p)->saveState(stream); }
bool load(const clap_plugin* p, const clap_istream* stream) { return self(p)->loadState(stream); }
const clap_plugin_state state = {save, load};

std::uint32_t latency(const clap_plugin* p) { return self(p)->latency(); }
const clap_plugin_latency latencyExtension = {latency};

bool guiApiSupported(const clap_plugin*, const char* api, bool floating) {
    // Only embedded windows of the one API this build was compiled for are offered; floating
    // windows are refused.
    return !floating && api != nullptr && std::strcmp(api, ClapMaximizer::windowApi()) == 0;
}
bool guiPreferredApi(const clap_plugin*, const char** api, bool* floating) {
    if (api == nullptr || floating == nullptr) {
        return false;
    }
    *api = ClapMaximizer::windowApi();
    *floating = false;
    return true;
}
bool guiCreate(const clap_plugin* p, const char* api, bool floating) { return self(p)->guiCreate(api, floating); }
void guiDestroy(const clap_plugin* p) { self(p)->guiDestroy(); }
bool guiSetScale(const clap_plugin*, double) { return false; } // a bitmap editor of fixed pixels
bool guiSize(const clap_plugin* p, std::uint32_t* width, std::uint32_t* height) {
    return self(p)->guiSize(width, height);
}
bool guiCanResize(const clap_plugin*) { return false; }
bool guiResizeHints(const clap_plugin*, clap_gui_resize_hints*) { return false; }
bool guiAdjustSize(const clap_plugin*, std::uint32_t*, std::uint32_t*) { return false; }
// The editor cannot resize, so a set-size request succeeds only when it asks for exactly the size
// guiSize reports.
bool guiSetSize(const clap_plugin* p, std::uint32_t width, std::uint32_t height) {
    std::uint32_t w = 0, h = 0;
    return self(p)->guiSize(&w, &h) && w == width && h == height;
}
bool guiSetParent(const clap_plugin* p, const clap_window* window) { return self(p)->guiSetParent(window); }
bool guiSetTransient(const clap_plugin*, const clap_window*) { return false; }
void guiSuggestTitle(const clap_plugin*, const char*) {}
// Embedded in the host's window, the editor is shown and hidden with it.
bool guiShow(const clap_plugin*) { return true; }
bool guiHide(const clap_plugin*) { return true; }
// Entries follow the order of clap_plugin_gui. The scale, resize and transient entries refuse.
const clap_plugin_gui gui = {guiApiSupported, guiPreferredApi, guiCreate,       guiDestroy,    guiSetScale,
                             guiSize,         guiCanResize,    guiResizeHints,  guiAdjustSize, guiSetSize,
                             guiSetParent,    guiSetTransient, guiSuggestTitle, guiShow,       guiHide};

void onTimer(const clap_plugin* p, clap_id id) { self(p)->timer(id); }
const clap_plugin_timer_support timerSupport = {onTimer};

// Looks the id up by string in a table of six entries; an unknown or null id gets null, which
// tells the host the extension is absent.
const void* extension(const clap_plugin*, const char* id) {
    if (id == nullptr) {
        return nullptr;
    }
    struct Entry {
        const char* id;
        const void* extension;
    };
    static const Entry entries[] = {
        {CLAP_EXT_AUDIO_PORTS, &audioPorts},   {CLAP_EXT_PARAMS, &params}, {CLAP_EXT_STATE, &state},
        {CLAP_EXT_LATENCY, &latencyExtension}, {CLAP_EXT_GUI, &gui},       {CLAP_EXT_TIMER_SUPPORT, &timerSupport},
    };
    for (const Entry& entry : entries) {
        if (std::strcmp(id, entry.id) == 0) {
            return entry.extension;
        }
    }
    return nullptr;
}

// The saved state: a tag, a format number and the five effect values (0..1)
// as little-endian IEEE singles, then (format 2) the true-peak switch as a
// single 0 or 1; the same bytes from every build. Format 1 (without the
// switch) still loads, with the switch off.
constexpr unsigned char kStateTag[4] = {'O', 'r', 'v', '3'};
// Format 2 is always written; loadState also accepts format 1.
constexpr std::uint32_t kStateFormat = 2;
// The header is the four tag bytes plus the little-endian format word.
constexpr std::size_t kStateHeader = 8;
// Every parameter, switch included, takes a four-byte slot after the header. The format-1 size
// covers only the effect values.
constexpr std::size_t kStateBytes = kStateHeader + 4 * ClapParameters::kCount;
constexpr std::size_t kStateBytesFormat1 = kStateHeader + 4 * ClapParameters::kEffectCount;

// Writes the least significant byte first whatever the machine's byte order, so the word 2 becomes
// 02 00 00 00.
void putWord(unsigned char* at, std::uint32_t word) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<unsigned char>(word >> (8 * i));
    }
}

// Reverses putWord: the bytes 02 00 00 00 give 2 on any machine.
std::uint32_t getWord(const unsigned char* at) {
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24;
}

// Reads exactly `size` bytes; a stream may give fewer per call than asked.
bool readAll(const clap_istream* stream, unsigned char* bytes, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        const std::int64_t read = stream->read(stream, bytes + done, size - done);
        // A count above what was asked would move done past size and write beyond the buffer on
        // the next pass.
        if (read <= 0 || static_cast<std::uint64_t>(read) > size - done) {
            return false; // short, failed, or a stream that claims more than asked
        }
        done += static_cast<std::size_t>(read);
    }
    return true;
}

// Editor gestures as events: every field set, for every note, port and channel.
void pushEvent(const clap_output_events* out, const ClapEventQueue::Event& event) noexcept {
    if (event.type == CLAP_EVENT_PARAM_VALUE) {
        clap_event_param_value value = {};
        // Time 0 places each event at the start of the block it is sent with.
        value.header = {sizeof value, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        value.param_id = event.parameter;
        value.note_id = -1;
        // A value of -1 in note, port, channel and key makes the change apply to the whole
        // parameter, not to one note or channel.
        value.port_index = value.channel = value.key = -1;
        value.value = event.value;
        out->try_push(out, &value.header);
    } else {
        clap_event_param_gesture gesture = {};
        gesture.header = {sizeof gesture, 0, CLAP_CORE_EVENT_SPACE_ID, event.type, 0};
        gesture.param_id = event.parameter;
        out->try_push(out, &gesture.header);
    }
}

} // namespace

// The record's plugin_data is this object. reportedLatency starts at the effect's default, so the
// host is told of a change only when the true-peak mode moves the latency away from it.
ClapMaximizer::ClapMaximizer(const clap_plugin_descriptor* descriptor, const clap_host* clapHost)
    : plugin{descriptor,      this,           ::init,  ::destroy, ::activate, ::deactivate,
             startProcessing, stopProcessing, ::reset, ::process, extension,  onMainThread},
      host(clapHost), reportedLatency(maximizer::kLatencySamples) {}

// guiDestroy must run first: it reaches the editor through effect, which is deleted next.
ClapMaximizer::~ClapMaximizer() {
    guiDestroy();
    delete effect; // the editor with it
}

const char* ClapMaximizer::windowApi() { return ORVANTA_CLAP_WINDOW_API; }

// A second call keeps the existing effect and succeeds. Host extensions are asked for once here.
// Each use checks its extension for null; timers instead rely on guiCreate's check.
bool ClapMaximizer::init() {
    if (effect != nullptr) {
        return true;
    }
    if (host->get_extension != nullptr) {
        hostParams = static_cast<const clap_host_params*>(host->get_extension(host, CLAP_EXT_PARAMS));
        hostTimers = static_cast<const clap_host_timer_support*>(host->get_extension(host, CLAP_EXT_TIMER_SUPPORT));
        hostLatency = static_cast<const clap_host_latency*>(host->get_extension(host, CLAP_EXT_LATENCY));
    }
    // Bitmaps and the window class are found through the module.
    platform::setModuleHandle(moduleInstance);
    // With nothrow new, a failed allocation becomes a false return rather than an exception
    // crossing the C interface.
    effect = new (std::nothrow) MaximizerPlugin(hostRequest);
    // An effect whose editor failed is freed and effect is reset to null, so the later calls
    // refuse.
    if (effect == nullptr || effect->editorCreationFailed()) {
        delete effect;
        effect = nullptr;
        return false;
    }
    // The effect's requests find this object through the record's host field.
    effect->getRecord()->user = this;
    return true;
}

// active is set last. switchTruePeak reads it to choose between applying the switch at once and
// asking for a restart.
bool ClapMaximizer::activate(double sampleRate) {
    if (effect == nullptr) {
        return false;
    }
    // As a VST 2 host starts it: the rate, mains on, then the true-peak
    // mode (the renderer's vendor call), which a change while active left
    // for now; the host may learn the latency here.
    effect->setSampleRate(static_cast<float>(sampleRate));
    effect->resume();
    applyTruePeak();
    active = true;
    return true;
}

// active is cleared first, so a switch that arrives after this is applied at once.
void ClapMaximizer::deactivate() {
    active = false;
    if (effect != nullptr) {
        effect->suspend();
    }
}

std::uint32_t ClapMaximizer::latency() const {
    // Read from the effect's record, which changes with the true-peak mode. Before init the
    // default delay is reported.
    return effect != nullptr ? static_cast<std::uint32_t>(effect->getRecord()->initialDelay)
                             : static_cast<std::uint32_t>(maximizer::kLatencySamples);
}

void ClapMaximizer::switchTruePeak(bool on) noexcept {
    // exchange returns the previous wish, so repeating the current value does nothing. If the wish
    // returns to the mode the effect already has, as when it is turned on and off again before a
    // restart, no restart is requested.
    if (truePeakWanted.exchange(on, std::memory_order_relaxed) == on) {
        return;
    }
    if (!active) {
        applyTruePeak(); // main thread, deactivated: the latency may change now
    } else if (on != effect->isTruePeak() && host->request_restart != nullptr) {
        // request_restart may be called from any thread; the host deactivates
        // and activates the plug-in on its main thread, and activate applies it.
        host->request_restart(host);
    }
}

// Gives the wished mode to the effect, then compares the resulting latency with the last one
// reported. The host's changed callback runs only on a difference.
void ClapMaximizer::applyTruePeak() {
    effect->setTruePeak(truePeakWanted.load(std::memory_order_relaxed));
    const std::uint32_t now = latency();
    if (now != reportedLatency) {
        reportedLatency = now;
        if (hostLatency != nullptr && hostLatency->changed != nullptr) {
            hostLatency->changed(host);
        }
    }
}

// Reset switches the effect off and on again. It does not touch the rate or the true-peak mode.
void ClapMaximizer::reset() {
    if (effect != nullptr) {
        effect->suspend();
        effect->resume();
    }
}

std::int32_t ClapMaximizer::process(const clap_process* audio) noexcept {
    if (effect == nullptr || audio == nullptr) {
        return CLAP_PROCESS_ERROR;
    }
    // Queued editor events go out first, so gestures made since the last block reach the host with
    // this one.
    sendQueued(audio->out_events);
    // Both main ports must carry at least two channels with 32-bit buffers present. 64-bit-only
    // buffers count as unusable.
    const bool stereo = audio->audio_inputs_count >= 1 && audio->audio_outputs_count >= 1 &&
                        audio->audio_inputs != nullptr && audio->audio_outputs != nullptr &&
                        audio->audio_inputs[0].channel_count >= 2 && audio->audio_outputs[0].channel_count >= 2 &&
                        audio->audio_inputs[0].data32 != nullptr && audio->audio_outputs[0].data32 != nullptr &&
                        audio->audio_inputs[0].data32[0] != nullptr && audio->audio_inputs[0].data32[1] != nullptr &&
                        audio->audio_outputs[0].data32[0] != nullptr && audio->audio_outputs[0].data32[1] != nullptr;
    // Without usable audio the input events are still applied, with audio null so nothing runs,
    // and the block reports an error.
    takeEvents(audio->in_events, stereo ? audio : nullptr);
    return stereo ? CLAP_PROCESS_CONTINUE : CLAP_PROCESS_ERROR;
}

void ClapMaximizer::flush(const clap_input_events* in, const clap_output_events* out) noexcept {
    if (effect == nullptr) {
        return;
    }
    // Outside processing, values are applied at once with no audio, then queued editor events are
    // sent.
    takeEvents(in, nullptr);
    sendQueued(out);
}

// Walks the input events in order, running the effect up to each parameter change and then
// applying it. With frames 256 and changes at 64 and 200, it runs 0–64, 64–200 and 200–256. With
// audio null, frames is 0, every time clamps to 0, and run is never reached.
void ClapMaximizer::takeEvents(const clap_input_events* in, const clap_process* audio) noexcept {
    std::uint32_t at = 0;
    const std::uint32_t frames = audio != nullptr ? audio->frames_count : 0;
    const std::uint32_t count = in != nullptr && in->size != nullptr && in->get != nullptr ? in->size(in) : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const clap_event_header* header = in->get(in, i);
        // Only core-space parameter-value events at least as large as the value struct are read;
        // the rest are skipped.
        if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID ||
            header->type != CLAP_EVENT_PARAM_VALUE || header->size < sizeof(clap_event_param_value)) {
            continue;
        }
        const auto* event = reinterpret_cast<const clap_event_param_value*>(header);
        if (event->param_id == ClapParameters::kTruePeak) {
            // No audio to split: the mode waits for activation (or applies
            // at once while deactivated). NaN leaves it, as for the effect.
            if (!std::isnan(event->value)) {
                switchTruePeak(ClapParameters::units(event->value) >= 0.5f);
            }
            continue;
        }
        // Ids past the effect values, other than the switch handled above, are ignored.
        if (event->param_id >= ClapParameters::kEffectCount) {
            continue;
        }
        // The audio up to the event with the values before it: a change
        // lands on its frame (events out of order land where processing is).
        const std::uint32_t time = header->time < frames ? header->time : frames;
        // An event earlier than at is applied at the current position, without running any audio.
        if (time > at) {
            run(audio, at, time);
            at = time;
        }
        const auto index = static_cast<std::int32_t>(event->param_id);
        // The host's unit value is converted to the effect's own scale before it is set.
        effect->setParameter(index, maximizer::effectValue(index, ClapParameters::units(event->value)));
    }
    if (frames > at) {
        run(audio, at, frames);
    }
}

// Expects the stereo buffers that process checked, and begin ≤ end ≤ frames_count.
void ClapMaximizer::run(const clap_process* audio, std::uint32_t begin, std::uint32_t end) noexcept {
    float* const* in = audio->audio_inputs[0].data32;
    float* const* out = audio->audio_outputs[0].data32;
    // processReplacing counts frames in a signed 32-bit integer.
    constexpr std::uint32_t kLongest = 1u << 30;
    while (begin < end) {
        // Chunks are at most 2^30 frames, so the cast to a signed 32-bit count stays positive.
        const std::uint32_t frames = end - begin < kLongest ? end - begin : kLongest;
        // The offsets make the effect see only the slice begin..end of each channel.
        float* inputs[2] = {in[0] + begin, in[1] + begin};
        float* outputs[2] = {out[0] + begin, out[1] + begin};
        effect->processReplacing(inputs, outputs, static_cast<std::int32_t>(frames));
        begin += frames;
    }
}

void ClapMaximizer::sendQueued(const clap_output_events* out) noexcept {
    ClapEventQueue::Event event;
    // The queue is drained even when out cannot take events, so old gestures never wait for a
    // later block.
    while (toHost.pop(event)) {
        if (out != nullptr && out->try_push != nullptr) {
            pushEvent(out, event);
        }
    }
}

bool ClapMaximizer::parameterValue(clap_id id, double* out) {
    if (effect == nullptr || id >= ClapParameters::kCount || out == nullptr) {
        return false;
    }
    // The switch is reported from the wish, so the host sees its new value before a restart
    // applies it to the effect.
    if (id == ClapParameters::kTruePeak) {
        *out = truePeakWanted.load(std::memory_order_relaxed) ? 1.0 : 0.0;
        return true;
    }
    const auto index = static_cast<std::int32_t>(id);
    *out = maximizer::unitValue(index, effect->getParameter(index));
    return true;
}

bool ClapMaximizer::parameterText(clap_id id, double value, char* out, std::uint32_t capacity) {
    // Formatting needs an effect, because ClapParameters::valueToText reads it.
    return effect != nullptr && ClapParameters::valueToText(*effect, id, value, out, capacity);
}

bool ClapMaximizer::saveState(const clap_ostream* stream) {
    if (effect == nullptr || stream == nullptr || stream->write == nullptr) {
        return false;
    }
    // The layout is the tag, then format 2, then each parameter in id order. The switch is written
    // as 0.0f or 1.0f from the wish.
    unsigned char bytes[kStateBytes];
    std::memcpy(bytes, kStateTag, 4);
    putWord(bytes + 4, kStateFormat);
    for (std::uint32_t i = 0; i < ClapParameters::kCount; ++i) {
        const float value = i == ClapParameters::kTruePeak
                                ? (truePeakWanted.load(std::memory_order_relaxed) ? 1.0f : 0.0f)
                                : effect->getParameter(static_cast<std::int32_t>(i));
        std::uint32_t word;
        // memcpy copies the float's bit pattern. 1.0f is 0x3F800000 and is stored as 00 00 80 3F.
        std::memcpy(&word, &value, 4);
        putWord(bytes + 8 + 4 * i, word);
    }
    // A stream may take fewer bytes than offered.
    for (std::size_t done = 0; done < kStateBytes;) {
        const std::int64_t written = stream->write(stream, bytes + done, kStateBytes - done);
        // A zero or negative count means the stream failed; returning avoids looping forever.
        if (written <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

bool ClapMaximizer::loadState(const clap_istream* stream) {
    if (effect == nullptr || stream == nullptr || stream->read == nullptr) {
        return false;
    }
    // The buffer is sized for the larger format. The header is read first to learn the format,
    // then only that format's remaining bytes, so a format-1 state is not read past its end.
    unsigned char bytes[kStateBytes];
    if (!readAll(stream, bytes, kStateHeader) || std::memcmp(bytes, kStateTag, 4) != 0) {
        return false;
    }
    const std::uint32_t format = getWord(bytes + 4);
    if (format != 1 && format != kStateFormat) {
        return false;
    }
    const std::size_t size = format == 1 ? kStateBytesFormat1 : kStateBytes;
    if (!readAll(stream, bytes + kStateHeader, size - kStateHeader)) {
        return false;
    }
    // Reverses the save: the little-endian word is rebuilt, then its bits are reinterpreted as a
    // float.
    const auto valueAt = [&bytes](std::uint32_t i) {
        const std::uint32_t word = getWord(bytes + kStateHeader + 4 * i);
        float value;
        std::memcpy(&value, &word, 4);
        return value;
    };
    // The effect limits each value to 0..1 and ignores NaN, as for a VST 2 host's.
    for (std::uint32_t i = 0; i < ClapParameters::kEffectCount; ++i) {
        effect->setParameter(static_cast<std::int32_t>(i), valueAt(i));
    }
    // A state from before the switch means it off; NaN leaves it.
    const float truePeak = format == 1 ? 0.0f : valueAt(ClapParameters::kTruePeak);
    if (!std::isnan(truePeak)) {
        switchTruePeak(truePeak >= 0.5f);
    }
    // Tells the host that values changed, so it reads them again through parameterValue.
    if (hostParams != nullptr && hostParams->rescan != nullptr) {
        hostParams->rescan(host, CLAP_PARAM_RESCAN_VALUES);
    }
    return true;
}

bool ClapMaximizer::guiCreate(const char* api, bool floating) {
    // The editor needs the host's timer for its idle: on X11 that is when
    // its window's events are read, everywhere when its displays redraw.
    if (effect == nullptr || guiCreated || floating || api == nullptr || std::strcmp(api, windowApi()) != 0 ||
        hostTimers == nullptr || hostTimers->register_timer == nullptr) {
        return false;
    }
    // About the rate VST 2 hosts send editor idle at.
    constexpr std::uint32_t kIdlePeriodMs = 30;
    // The host writes the timer id. On failure the id is reset to invalid and no editor is
    // created.
    if (!hostTimers->register_timer(host, kIdlePeriodMs, &timerId)) {
        timerId = CLAP_INVALID_ID;
        return false;
    }
    // guiCreated becomes true only after hostTimers was checked, which guiDestroy relies on when
    // it uses hostTimers unchecked.
    guiCreated = true;
    return true;
}

// Closes the editor, unregisters the timer, then clears the state. A second call returns at once.
void ClapMaximizer::guiDestroy() {
    if (!guiCreated) {
        return;
    }
    if (guiOpen) {
        effect->editorPointer()->close();
        guiOpen = false;
    }
    if (hostTimers->unregister_timer != nullptr) {
        hostTimers->unregister_timer(host, timerId);
    }
    timerId = CLAP_INVALID_ID;
    guiCreated = false;
}

bool ClapMaximizer::guiSize(std::uint32_t* width, std::uint32_t* height) {
    ERect* rect = nullptr;
    // The editor reports success as 1 with a filled rect. Width and height are differences, so
    // left 0 and right 400 give a width of 400.
    if (effect == nullptr || width == nullptr || height == nullptr || effect->editorPointer()->getRect(&rect) != 1 ||
        rect == nullptr) {
        return false;
    }
    *width = static_cast<std::uint32_t>(rect->right - rect->left);
    *height = static_cast<std::uint32_t>(rect->bottom - rect->top);
    return true;
}

bool ClapMaximizer::guiSetParent(const clap_window* window) {
    // Needs guiCreate first and refuses a second parent while the editor is open, or a window of
    // another API.
    if (!guiCreated || guiOpen || window == nullptr || window->api == nullptr ||
        std::strcmp(window->api, windowApi()) != 0) {
        return false;
    }
    // An X window id travels in the editor's window pointer, as from a VST 2 host.
    void* parent = std::strcmp(window->api, CLAP_WINDOW_API_X11) == 0
                       ? reinterpret_cast<void*>(static_cast<std::uintptr_t>(window->x11))
                       : window->win32;
    if (parent == nullptr) {
        return false;
    }
    // guiOpen records a successful open, so that timer and guiDestroy act only on an open editor.
    guiOpen = effect->editorPointer()->open(parent) == 1;
    return guiOpen;
}

void ClapMaximizer::timer(clap_id id) {
    // Ticks from other timers are ignored, and idle runs only while the editor is open.
    if (guiOpen && id == timerId) {
        effect->editorPointer()->idle();
    }
}

void ClapMaximizer::queueForHost(std::uint16_t type, std::int32_t index, float value) {
    // Only effect-value indices are forwarded. The switch and out-of-range indices are dropped.
    if (index < 0 || index >= static_cast<std::int32_t>(ClapParameters::kEffectCount)) {
        return;
    }
    // Values are converted to host units when queued. Gesture events carry 0, which pushEvent
    // never reads.
    const double units = type == CLAP_EVENT_PARAM_VALUE ? maximizer::unitValue(index, value) : 0.0;
    // A flush is requested only when the event was queued, so the host sends it out through flush
    // if no block is running.
    if (toHost.push({type, static_cast<std::uint32_t>(index), units}) && hostParams != nullptr &&
        hostParams->request_flush != nullptr) {
        hostParams->request_flush(host);
    }
}

// Serves as the effect's host callback. The version is answered before the instance lookup,
// because init stores this object in record->user only after constructing the effect.
VstIntPtr VSTCALLBACK ClapMaximizer::hostRequest(AEffect* record, std::int32_t opcode, std::int32_t index, VstIntPtr,
                                                 void*, float opt) {
    if (opcode == audioMasterVersion) {
        return 2400;
    }
    auto* instance = record != nullptr ? static_cast<ClapMaximizer*>(record->user) : nullptr;
    if (instance == nullptr) {
        return 0;
    }
    // The editor's gestures, on the main thread: the effect already took the value.
    switch (opcode) {
    // Begin and end gestures frame the value events of one edit. Each opcode returns the value the
    // effect receives.
    case audioMasterBeginEdit:
        instance->queueForHost(CLAP_EVENT_PARAM_GESTURE_BEGIN, index, 0.0f);
        return 1;
    case audioMasterAutomate:
        instance->queueForHost(CLAP_EVENT_PARAM_VALUE, index, opt);
        return 0;
    case audioMasterEndEdit:
        instance->queueForHost(CLAP_EVENT_PARAM_GESTURE_END, index, 0.0f);
        return 1;
    default:
        return 0;
    }
}
