// The CLAP plug-in interface as hosts see it: the module entry, the plug-in
// factory, the plug-in and host records, the process call with its buffers
// and event lists, and the extensions this plug-in offers or asks the host
// for. Written from the published 1.x C ABI; names follow it so that host
// authors recognise them. Only what the plug-in and its tests touch is
// declared. Every record is plain C: natural alignment, 1-byte bool, and on
// the two targets we build (x86-64 Linux, 64-bit Windows) the same layout,
// which the static_asserts below pin (tests/clap/ClapLayoutTest checks the
// same numbers at run time, natively and under wine).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#error "CLAP is built for 64-bit targets only"
#endif

extern "C" {

using clap_id = std::uint32_t;
// All 32 bits set.
constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;
// Length of the fixed name arrays in clap_audio_port_info and clap_param_info.
constexpr std::size_t CLAP_NAME_SIZE = 256;
// Length of clap_param_info::module, which accounts for most of that record's 1320 bytes.
constexpr std::size_t CLAP_PATH_SIZE = 1024;

// Three 4-byte fields make 12 bytes with 4-byte alignment. When a pointer follows, 4 bytes of
// padding come after it, so the next member sits at 16.
struct clap_version {
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t revision;
};
// The interface version this plug-in was written against; hosts accept any 1.x.
constexpr clap_version CLAP_VERSION_WRITTEN = {1, 1, 0};

// Declared ahead so the function-pointer types below can name them.
struct clap_host;
struct clap_plugin;
struct clap_process;

// Version at 0 plus 4 padding bytes, then init at 16, deinit at 24 and get_factory at 32, for 40
// bytes in all.
struct clap_plugin_entry {
    ::clap_version clap_version;
    bool (*init)(const char* plugin_path);
    void (*deinit)();
    const void* (*get_factory)(const char* factory_id);
};

// The version and its padding take 16 bytes, followed by nine pointers in 8-byte steps: id at 16,
// version at 64 and features at 80, 88 bytes in all.
struct clap_plugin_descriptor {
    ::clap_version clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    // The list ends at the first null pointer, which is why ClapEntry's kFeatures ends with
    // nullptr.
    const char* const* features; // null-terminated
};

// entryFactory compares the requested id with this string using strcmp and hands out the factory
// only on a match.
constexpr const char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";
// Every function receives the factory record it was called through.
struct clap_plugin_factory {
    std::uint32_t (*get_plugin_count)(const clap_plugin_factory* factory);
    const clap_plugin_descriptor* (*get_plugin_descriptor)(const clap_plugin_factory* factory, std::uint32_t index);
    const clap_plugin* (*create_plugin)(const clap_plugin_factory* factory, const clap_host* host,
                                        const char* plugin_id);
};

// desc at 0 and plugin_data at 8, then ten function pointers from init at 16 to on_main_thread at
// 88, for 96 bytes. Each function receives the record it was called through.
struct clap_plugin {
    const clap_plugin_descriptor* desc;
    void* plugin_data;
    bool (*init)(const clap_plugin* plugin);
    void (*destroy)(const clap_plugin* plugin);
    bool (*activate)(const clap_plugin* plugin, double sample_rate, std::uint32_t min_frames_count,
                     std::uint32_t max_frames_count);
    void (*deactivate)(const clap_plugin* plugin);
    bool (*start_processing)(const clap_plugin* plugin);
    void (*stop_processing)(const clap_plugin* plugin);
    void (*reset)(const clap_plugin* plugin);
    std::int32_t (*process)(const clap_plugin* plugin, const clap_process* process);
    const void* (*get_extension)(const clap_plugin* plugin, const char* id);
    void (*on_main_thread)(const clap_plugin* plugin);
};

// Version and padding up to 16, host_data at 16, four strings from 24 to 48, then four functions
// from get_extension at 56 to request_callback at 80, for 88 bytes.
struct clap_host {
    ::clap_version clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void* (*get_extension)(const clap_host* host, const char* extension_id);
    void (*request_restart)(const clap_host* host);
    void (*request_process)(const clap_host* host);
    void (*request_callback)(const clap_host* host);
};

// Answers of clap_plugin::process.
enum : std::int32_t {
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};

// Events.
struct clap_event_header {
    // time at 4, space_id and type as two 2-byte fields at 8 and 10, and flags at 12, for 16
    // bytes.
    std::uint32_t size; // bytes of the whole event
    std::uint32_t time; // frame offset in the block
    std::uint16_t space_id;
    std::uint16_t type;
    std::uint32_t flags;
};
// The space in which the event types below are numbered.
constexpr std::uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;
// Bit flags that are combined in clap_event_header::flags.
enum : std::uint32_t { CLAP_EVENT_IS_LIVE = 1u << 0, CLAP_EVENT_DONT_RECORD = 1u << 1 };
enum : std::uint16_t {
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    // The plug-in's event queue uses this type and the two gesture types below.
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

// Header up to 16 and param_id at 16, then 4 padding bytes before cookie at 24. note_id is at 32;
// port_index, channel and key are at 36, 38 and 40; then 6 padding bytes precede value at 48, for
// 56 bytes.
struct clap_event_param_value {
    clap_event_header header;
    clap_id param_id;
    void* cookie;
    std::int32_t note_id; // -1: every note
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double value;
};

// A 16-byte header plus a 4-byte id and no pointer, so 20 bytes with no trailing padding.
struct clap_event_param_gesture {
    clap_event_header header;
    clap_id param_id;
};

struct clap_event_transport; // passed through by pointer only

struct clap_input_events {
    void* ctx;
    std::uint32_t (*size)(const clap_input_events* list);
    const clap_event_header* (*get)(const clap_input_events* list, std::uint32_t index);
};

struct clap_output_events {
    void* ctx;
    bool (*try_push)(const clap_output_events* list, const clap_event_header* event);
};

// Audio.
struct clap_audio_buffer {
    float** data32;
    double** data64;
    std::uint32_t channel_count;
    std::uint32_t latency;
    std::uint64_t constant_mask;
};

struct clap_process {
    std::int64_t steady_time;
    std::uint32_t frames_count;
    const clap_event_transport* transport;
    const clap_audio_buffer* audio_inputs;
    clap_audio_buffer* audio_outputs;
    std::uint32_t audio_inputs_count;
    std::uint32_t audio_outputs_count;
    const clap_input_events* in_events;
    const clap_output_events* out_events;
};

// Extension "clap.audio-ports".
constexpr const char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
constexpr const char CLAP_PORT_STEREO[] = "stereo";
// Separate bits, combined in clap_audio_port_info::flags.
enum : std::uint32_t {
    CLAP_AUDIO_PORT_IS_MAIN = 1u << 0,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1u << 1,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1u << 2,
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1u << 3,
};
struct clap_audio_port_info {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    std::uint32_t flags;
    std::uint32_t channel_count;
    const char* port_type;
    clap_id in_place_pair;
};
struct clap_plugin_audio_ports {
    std::uint32_t (*count)(const clap_plugin* plugin, bool is_input);
    bool (*get)(const clap_plugin* plugin, std::uint32_t index, bool is_input, clap_audio_port_info* info);
};

// Extension "clap.params".
constexpr const char CLAP_EXT_PARAMS[] = "clap.params";
// These are bits 0 to 5, 10 and 15; the other bits are not named here.
enum : std::uint32_t {
    CLAP_PARAM_IS_STEPPED = 1u << 0,
    CLAP_PARAM_IS_PERIODIC = 1u << 1,
    CLAP_PARAM_IS_HIDDEN = 1u << 2,
    CLAP_PARAM_IS_READONLY = 1u << 3,
    CLAP_PARAM_IS_BYPASS = 1u << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1u << 5,
    CLAP_PARAM_IS_MODULATABLE = 1u << 10,
    CLAP_PARAM_REQUIRES_PROCESS = 1u << 15,
};
struct clap_param_info {
    clap_id id;
    std::uint32_t flags;
    void* cookie;
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
};
struct clap_plugin_params {
    std::uint32_t (*count)(const clap_plugin* plugin);
    bool (*get_info)(const clap_plugin* plugin, std::uint32_t param_index, clap_param_info* param_info);
    bool (*get_value)(const clap_plugin* plugin, clap_id param_id, double* out_value);
    bool (*value_to_text)(const clap_plugin* plugin, clap_id param_id, double value, char* out_buffer,
                          std::uint32_t out_buffer_capacity);
    bool (*text_to_value)(const clap_plugin* plugin, clap_id param_id, const char* param_value_text, double* out_value);
    void (*flush)(const clap_plugin* plugin, const clap_input_events* in, const clap_output_events* out);
};
// Bits for the flags argument of clap_host_params::rescan.
enum : std::uint32_t {
    CLAP_PARAM_RESCAN_VALUES = 1u << 0,
    CLAP_PARAM_RESCAN_TEXT = 1u << 1,
    CLAP_PARAM_RESCAN_INFO = 1u << 2,
    CLAP_PARAM_RESCAN_ALL = 1u << 3,
};
struct clap_host_params {
    void (*rescan)(const clap_host* host, std::uint32_t flags);
    void (*clear)(const clap_host* host, clap_id param_id, std::uint32_t flags);
    void (*request_flush)(const clap_host* host);
};

// Extension "clap.state".
constexpr const char CLAP_EXT_STATE[] = "clap.state";
struct clap_istream {
    void* ctx;
    // Bytes read; 0 at the end, negative on error.
    std::int64_t (*read)(const clap_istream* stream, void* buffer, std::uint64_t size);
};
struct clap_ostream {
    void* ctx;
    // Bytes written (possibly fewer than asked); negative on error.
    std::int64_t (*write)(const clap_ostream* stream, const void* buffer, std::uint64_t size);
};
struct clap_plugin_state {
    bool (*save)(const clap_plugin* plugin, const clap_ostream* stream);
    bool (*load)(const clap_plugin* plugin, const clap_istream* stream);
};
struct clap_host_state {
    void (*mark_dirty)(const clap_host* host);
};

// Extension "clap.latency".
constexpr const char CLAP_EXT_LATENCY[] = "clap.latency";
struct clap_plugin_latency {
    std::uint32_t (*get)(const clap_plugin* plugin);
};
struct clap_host_latency {
    void (*changed)(const clap_host* host);
};

// Extension "clap.gui".
constexpr const char CLAP_EXT_GUI[] = "clap.gui";
// Strings naming the window system, used in clap_window::api and in the gui extension's api
// arguments.
constexpr const char CLAP_WINDOW_API_WIN32[] = "win32";
constexpr const char CLAP_WINDOW_API_X11[] = "x11";
struct clap_window {
    const char* api;
    union {
        void* cocoa;
        unsigned long x11; // an X window id (32 bits wide on Windows, where it is unused)
        void* win32;       // an HWND
        void* ptr;
    };
};
// Its members are three 1-byte bools followed by two 4-byte ratios.
struct clap_gui_resize_hints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    std::uint32_t aspect_ratio_width;
    std::uint32_t aspect_ratio_height;
};
struct clap_plugin_gui {
    bool (*is_api_supported)(const clap_plugin* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api)(const clap_plugin* plugin, const char** api, bool* is_floating);
    bool (*create)(const clap_plugin* plugin, const char* api, bool is_floating);
    void (*destroy)(const clap_plugin* plugin);
    bool (*set_scale)(const clap_plugin* plugin, double scale);
    bool (*get_size)(const clap_plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*can_resize)(const clap_plugin* plugin);
    bool (*get_resize_hints)(const clap_plugin* plugin, clap_gui_resize_hints* hints);
    bool (*adjust_size)(const clap_plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*set_size)(const clap_plugin* plugin, std::uint32_t width, std::uint32_t height);
    bool (*set_parent)(const clap_plugin* plugin, const clap_window* window);
    bool (*set_transient)(const clap_plugin* plugin, const clap_window* window);
    void (*suggest_title)(const clap_plugin* plugin, const char* title);
    bool (*show)(const clap_plugin* plugin);
    bool (*hide)(const clap_plugin* plugin);
};

// Extension "clap.timer-support": the host's timer drives the editor's idle.
constexpr const char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";
struct clap_plugin_timer_support {
    void (*on_timer)(const clap_plugin* plugin, clap_id timer_id);
};
struct clap_host_timer_support {
    bool (*register_timer)(const clap_host* host, std::uint32_t period_ms, clap_id* timer_id);
    bool (*unregister_timer)(const clap_host* host, clap_id timer_id);
};

} // extern "C"

// The layouts this plug-in relies on, from the published ABI; identical on
// x86-64 Linux and 64-bit Windows (LP64 and LLP64 differ only in `long`,
// which appears in the window union beside pointers).
static_assert(sizeof(clap_version) == 12, "clap_version");
// The 12-byte version is rounded up to 16 for the pointers, so init sits at 16 and get_factory,
// two pointers later, at 32.
static_assert(sizeof(clap_plugin_entry) == 40 && offsetof(clap_plugin_entry, init) == 16 &&
                  offsetof(clap_plugin_entry, get_factory) == 32,
              "clap_plugin_entry");
static_assert(sizeof(clap_plugin_descriptor) == 88 && offsetof(clap_plugin_descriptor, id) == 16 &&
                  offsetof(clap_plugin_descriptor, version) == 64 && offsetof(clap_plugin_descriptor, features) == 80,
              "clap_plugin_descriptor");
// Three function pointers of 8 bytes each.
static_assert(sizeof(clap_plugin_factory) == 24, "clap_plugin_factory");
static_assert(sizeof(clap_plugin) == 96 && offsetof(clap_plugin, init) == 16 && offsetof(clap_plugin, process) == 72 &&
                  offsetof(clap_plugin, on_main_thread) == 88,
              "clap_plugin");
static_assert(sizeof(clap_host) == 88 && offsetof(clap_host, host_data) == 16 &&
                  offsetof(clap_host, get_extension) == 56 && offsetof(clap_host, request_callback) == 80,
              "clap_host");
static_assert(sizeof(clap_event_header) == 16 && offsetof(clap_event_header, space_id) == 8 &&
                  offsetof(clap_event_header, type) == 10 && offsetof(clap_event_header, flags) == 12,
              "clap_event_header");
static_assert(sizeof(clap_event_param_value) == 56 && offsetof(clap_event_param_value, param_id) == 16 &&
                  offsetof(clap_event_param_value, cookie) == 24 && offsetof(clap_event_param_value, note_id) == 32 &&
                  offsetof(clap_event_param_value, key) == 40 && offsetof(clap_event_param_value, value) == 48,
              "clap_event_param_value");
static_assert(sizeof(clap_event_param_gesture) == 20, "clap_event_param_gesture");
// Input lists hold a context pointer and two functions (24 bytes); output lists hold a context
// pointer and one function (16 bytes).
static_assert(sizeof(clap_input_events) == 24 && sizeof(clap_output_events) == 16, "event lists");
static_assert(sizeof(clap_audio_buffer) == 32 && offsetof(clap_audio_buffer, channel_count) == 16 &&
                  offsetof(clap_audio_buffer, constant_mask) == 24,
              "clap_audio_buffer");
// steady_time at 0 and frames_count at 8, then 4 padding bytes before transport at 16.
// audio_inputs is at 24 and audio_outputs at 32. The two counts share the 8 bytes at 40 and 44,
// with in_events at 48 and out_events at 56, for 64 bytes.
static_assert(sizeof(clap_process) == 64 && offsetof(clap_process, frames_count) == 8 &&
                  offsetof(clap_process, audio_inputs) == 24 && offsetof(clap_process, audio_inputs_count) == 40 &&
                  offsetof(clap_process, in_events) == 48 && offsetof(clap_process, out_events) == 56,
              "clap_process");
// id at 0 and name from 4 to 260, flags at 260 and channel_count at 264. Padding runs to 272 for
// port_type, in_place_pair is at 280, and 4 trailing padding bytes round the record to 288.
static_assert(sizeof(clap_audio_port_info) == 288 && offsetof(clap_audio_port_info, flags) == 260 &&
                  offsetof(clap_audio_port_info, port_type) == 272 &&
                  offsetof(clap_audio_port_info, in_place_pair) == 280,
              "clap_audio_port_info");
// id and flags at 0 and 4, cookie at 8, name from 16 to 272 and module from 272 to 1296. The three
// doubles follow at 1296, 1304 and 1312, for 1320 bytes.
static_assert(sizeof(clap_param_info) == 1320 && offsetof(clap_param_info, cookie) == 8 &&
                  offsetof(clap_param_info, name) == 16 && offsetof(clap_param_info, module) == 272 &&
                  offsetof(clap_param_info, min_value) == 1296 && offsetof(clap_param_info, default_value) == 1312,
              "clap_param_info");
// Six function pointers on the plug-in side, three on the host side.
static_assert(sizeof(clap_plugin_params) == 48 && sizeof(clap_host_params) == 24, "params extension");
// Each stream is a context pointer plus one function; the plug-in state extension is two
// functions.
static_assert(sizeof(clap_istream) == 16 && sizeof(clap_ostream) == 16 && sizeof(clap_plugin_state) == 16,
              "state extension");
// api at 0 and the 8-byte union at 8. unsigned long is 8 bytes on Linux and 4 on 64-bit Windows,
// but the pointer members keep the union at 8 bytes either way.
static_assert(sizeof(clap_window) == 16 && offsetof(clap_window, win32) == 8, "clap_window");
// The three bools take bytes 0 to 2, one padding byte follows, and the two 4-byte ratios sit at 4
// and 8, for 12 bytes.
static_assert(sizeof(clap_gui_resize_hints) == 12 && offsetof(clap_gui_resize_hints, aspect_ratio_width) == 4,
              "clap_gui_resize_hints");
// Fifteen function pointers make 120 bytes. set_parent is the eleventh (offset 80) and hide the
// last (offset 112).
static_assert(sizeof(clap_plugin_gui) == 120 && offsetof(clap_plugin_gui, set_parent) == 80 &&
                  offsetof(clap_plugin_gui, hide) == 112,
              "clap_plugin_gui");
// The host side has two function pointers and the plug-in side one.
static_assert(sizeof(clap_host_timer_support) == 16 && sizeof(clap_plugin_timer_support) == 8, "timer support");
