// Proves that the CLAP records the plug-in fills or reads sit where the
// published ABI puts them, in the build's own compiler and target (natively
// for x86-64 Linux, under wine for 64-bit Windows): each field is written
// through the declaration and found at its published byte offset, and each
// record has its published size. The numbers here are written down
// independently of the header's static_asserts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "clap/ClapInterface.h"

namespace {

struct Field {
    std::string record;
    std::string name;
    std::size_t offset;
    std::function<void(void*)> write; // writes a marker through the declaration
    std::size_t bytes;
};

// Record and Value are deduced from the pointer to member, so the writer knows the member's exact
// type and byte count without naming them.
template <typename Record, typename Value>
Field field(const char* record, const char* name, std::size_t offset, Value Record::*member) {
    return {record, name, offset,
            [member](void* r) { std::memset(&(static_cast<Record*>(r)->*member), 0xA5, sizeof(Value)); },
            sizeof(Value)};
}

template <typename Record> void expectAt(const Field& f) {
    // The buffer is zeroed so that only the marker bytes read 0xA5. The alignment lets the writer
    // treat it as a Record. The 16 spare bytes keep a write that strays past the record inside the
    // buffer.
    alignas(16) unsigned char bytes[sizeof(Record) + 16] = {};
    f.write(bytes);
    std::size_t first = 0;
    // The first marker byte found is where the member starts. For clap_event_header's time, bytes
    // 0 to 3 stay zero and byte 4 is 0xA5, so first is 4. With no marker at all, first ends at
    // sizeof bytes and the check fails.
    while (first < sizeof bytes && bytes[first] != 0xA5) {
        ++first;
    }
    EXPECT_EQ(first, f.offset) << f.record << "." << f.name;
    // Each of the member's sizeof(Value) bytes must hold the marker at the published offset, so a
    // member that moved or shrank is reported byte by byte.
    for (std::size_t i = 0; i < f.bytes; ++i) {
        EXPECT_EQ(bytes[f.offset + i], 0xA5) << f.record << "." << f.name << " byte " << i;
    }
}

// The fields are passed variadically because each field(...) call contains commas. Record only
// sizes the buffer, and each writer casts to the record its own member pointer names.
#define CHECK_FIELDS(Record, ...)                                                                                      \
    for (const Field& f : std::vector<Field>{__VA_ARGS__}) {                                                           \
        expectAt<Record>(f);                                                                                           \
    }

TEST(ClapLayout, RecordSizes) {
    struct Size {
        const char* record;
        std::size_t actual, published;
    };
    const Size sizes[] = {
        {"clap_version", sizeof(clap_version), 12},
        {"clap_plugin_entry", sizeof(clap_plugin_entry), 40},
        {"clap_plugin_factory", sizeof(clap_plugin_factory), 24},
        {"clap_plugin_descriptor", sizeof(clap_plugin_descriptor), 88},
        {"clap_plugin", sizeof(clap_plugin), 96},
        {"clap_host", sizeof(clap_host), 88},
        {"clap_event_header", sizeof(clap_event_header), 16},
        {"clap_event_param_value", sizeof(clap_event_param_value), 56},
        {"clap_event_param_gesture", sizeof(clap_event_param_gesture), 20},
        {"clap_input_events", sizeof(clap_input_events), 24},
        {"clap_output_events", sizeof(clap_output_events), 16},
        {"clap_audio_buffer", sizeof(clap_audio_buffer), 32},
        {"clap_process", sizeof(clap_process), 64},
        {"clap_audio_port_info", sizeof(clap_audio_port_info), 288},
        {"clap_plugin_audio_ports", sizeof(clap_plugin_audio_ports), 16},
        {"clap_param_info", sizeof(clap_param_info), 1320},
        {"clap_plugin_params", sizeof(clap_plugin_params), 48},
        {"clap_host_params", sizeof(clap_host_params), 24},
        {"clap_istream", sizeof(clap_istream), 16},
        {"clap_ostream", sizeof(clap_ostream), 16},
        {"clap_plugin_state", sizeof(clap_plugin_state), 16},
        {"clap_plugin_latency", sizeof(clap_plugin_latency), 8},
        {"clap_window", sizeof(clap_window), 16},
        {"clap_gui_resize_hints", sizeof(clap_gui_resize_hints), 12},
        {"clap_plugin_gui", sizeof(clap_plugin_gui), 120},
        {"clap_plugin_timer_support", sizeof(clap_plugin_timer_support), 8},
        {"clap_host_timer_support", sizeof(clap_host_timer_support), 16},
    };
    // EXPECT rather than ASSERT lets every mismatched record be reported in one run, each tagged
    // with its name.
    for (const Size& s : sizes) {
        EXPECT_EQ(s.actual, s.published) << s.record;
    }
    // The bool members depend on a one-byte bool, for example preserve_aspect_ratio at 2 followed
    // by aspect_ratio_width at 4 in clap_gui_resize_hints.
    EXPECT_EQ(sizeof(bool), 1u);
}

TEST(ClapLayout, FieldOffsets) {
    // The 12-byte clap_version is padded to 16, so the first function pointer lands on an 8-byte
    // boundary. The three pointers at 16, 24 and 32 give the published 40.
    CHECK_FIELDS(clap_plugin_entry, field("entry", "clap_version", 0, &clap_plugin_entry::clap_version),
                 field("entry", "init", 16, &clap_plugin_entry::init),
                 field("entry", "deinit", 24, &clap_plugin_entry::deinit),
                 field("entry", "get_factory", 32, &clap_plugin_entry::get_factory));
    // A 12-byte version padded to 16 puts id at 16. Pointers then step by eight, so features at 80
    // plus 8 makes the published 88.
    CHECK_FIELDS(clap_plugin_descriptor, field("descriptor", "id", 16, &clap_plugin_descriptor::id),
                 field("descriptor", "vendor", 32, &clap_plugin_descriptor::vendor),
                 field("descriptor", "version", 64, &clap_plugin_descriptor::version),
                 field("descriptor", "features", 80, &clap_plugin_descriptor::features));
    // on_main_thread at 88 plus an 8-byte pointer gives the record's 96.
    CHECK_FIELDS(clap_plugin, field("plugin", "plugin_data", 8, &clap_plugin::plugin_data),
                 field("plugin", "activate", 32, &clap_plugin::activate),
                 field("plugin", "reset", 64, &clap_plugin::reset),
                 field("plugin", "process", 72, &clap_plugin::process),
                 field("plugin", "get_extension", 80, &clap_plugin::get_extension),
                 field("plugin", "on_main_thread", 88, &clap_plugin::on_main_thread));
    CHECK_FIELDS(clap_host, field("host", "host_data", 16, &clap_host::host_data),
                 field("host", "version", 48, &clap_host::version),
                 field("host", "get_extension", 56, &clap_host::get_extension),
                 field("host", "request_callback", 80, &clap_host::request_callback));
    // type at 10 leaves two bytes for space_id, and flags at 12 plus 4 gives the header's 16.
    CHECK_FIELDS(clap_event_header, field("header", "time", 4, &clap_event_header::time),
                 field("header", "space_id", 8, &clap_event_header::space_id),
                 field("header", "type", 10, &clap_event_header::type),
                 field("header", "flags", 12, &clap_event_header::flags));
    // The 16-byte header comes first. cookie moves to 24, leaving four bytes of padding after
    // param_id. channel at 38 makes port_index two bytes, and the double value at 48 ends the
    // record at 56.
    CHECK_FIELDS(clap_event_param_value, field("param_value", "param_id", 16, &clap_event_param_value::param_id),
                 field("param_value", "cookie", 24, &clap_event_param_value::cookie),
                 field("param_value", "note_id", 32, &clap_event_param_value::note_id),
                 field("param_value", "port_index", 36, &clap_event_param_value::port_index),
                 field("param_value", "channel", 38, &clap_event_param_value::channel),
                 field("param_value", "key", 40, &clap_event_param_value::key),
                 field("param_value", "value", 48, &clap_event_param_value::value));
    // The 16-byte header plus a 4-byte param_id is 20, with no tail padding because nothing in the
    // record needs 8-byte alignment.
    CHECK_FIELDS(clap_event_param_gesture, field("gesture", "param_id", 16, &clap_event_param_gesture::param_id));
    CHECK_FIELDS(clap_input_events, field("in_events", "size", 8, &clap_input_events::size),
                 field("in_events", "get", 16, &clap_input_events::get));
    CHECK_FIELDS(clap_output_events, field("out_events", "try_push", 8, &clap_output_events::try_push));
    // constant_mask at 24 plus 8 bytes gives the published 32.
    CHECK_FIELDS(clap_audio_buffer, field("buffer", "data64", 8, &clap_audio_buffer::data64),
                 field("buffer", "channel_count", 16, &clap_audio_buffer::channel_count),
                 field("buffer", "latency", 20, &clap_audio_buffer::latency),
                 field("buffer", "constant_mask", 24, &clap_audio_buffer::constant_mask));
    // frames_count takes four bytes at 8, so transport is padded to 16. The two 32-bit counts
    // share the 8-byte slot at 40.
    CHECK_FIELDS(clap_process, field("process", "frames_count", 8, &clap_process::frames_count),
                 field("process", "transport", 16, &clap_process::transport),
                 field("process", "audio_inputs", 24, &clap_process::audio_inputs),
                 field("process", "audio_outputs", 32, &clap_process::audio_outputs),
                 field("process", "audio_inputs_count", 40, &clap_process::audio_inputs_count),
                 field("process", "audio_outputs_count", 44, &clap_process::audio_outputs_count),
                 field("process", "in_events", 48, &clap_process::in_events),
                 field("process", "out_events", 56, &clap_process::out_events));
    // name runs from 4 to 260. port_type is padded from 268 to 272 for pointer alignment.
    // in_place_pair at 280 takes four bytes, and tail padding rounds 284 to 288.
    CHECK_FIELDS(clap_audio_port_info, field("port_info", "name", 4, &clap_audio_port_info::name),
                 field("port_info", "flags", 260, &clap_audio_port_info::flags),
                 field("port_info", "channel_count", 264, &clap_audio_port_info::channel_count),
                 field("port_info", "port_type", 272, &clap_audio_port_info::port_type),
                 field("port_info", "in_place_pair", 280, &clap_audio_port_info::in_place_pair));
    // name spans 16 to 272 and module spans 272 to 1296, i.e. 1024 bytes. The three doubles at
    // 1296, 1304 and 1312 end the record at 1320.
    CHECK_FIELDS(clap_param_info, field("param_info", "flags", 4, &clap_param_info::flags),
                 field("param_info", "cookie", 8, &clap_param_info::cookie),
                 field("param_info", "name", 16, &clap_param_info::name),
                 field("param_info", "module", 272, &clap_param_info::module),
                 field("param_info", "min_value", 1296, &clap_param_info::min_value),
                 field("param_info", "max_value", 1304, &clap_param_info::max_value),
                 field("param_info", "default_value", 1312, &clap_param_info::default_value));
    // flush at 40 plus 8 gives the 48 published.
    CHECK_FIELDS(clap_plugin_params, field("params", "get_value", 16, &clap_plugin_params::get_value),
                 field("params", "text_to_value", 32, &clap_plugin_params::text_to_value),
                 field("params", "flush", 40, &clap_plugin_params::flush));
    CHECK_FIELDS(clap_host_params, field("host_params", "request_flush", 16, &clap_host_params::request_flush));
    CHECK_FIELDS(clap_istream, field("istream", "read", 8, &clap_istream::read));
    CHECK_FIELDS(clap_ostream, field("ostream", "write", 8, &clap_ostream::write));
    CHECK_FIELDS(clap_plugin_state, field("state", "load", 8, &clap_plugin_state::load));
    // The handle union starts at 8 after the 8-byte first member, and reaches 16.
    CHECK_FIELDS(clap_window, field("window", "win32", 8, &clap_window::win32));
    // preserve_aspect_ratio at 2 is followed by two bytes of padding so that the 32-bit
    // aspect_ratio_width lands on 4.
    CHECK_FIELDS(clap_gui_resize_hints,
                 field("hints", "preserve_aspect_ratio", 2, &clap_gui_resize_hints::preserve_aspect_ratio),
                 field("hints", "aspect_ratio_width", 4, &clap_gui_resize_hints::aspect_ratio_width),
                 field("hints", "aspect_ratio_height", 8, &clap_gui_resize_hints::aspect_ratio_height));
    // hide at 112 plus an 8-byte pointer gives the published 120.
    CHECK_FIELDS(clap_plugin_gui, field("gui", "create", 16, &clap_plugin_gui::create),
                 field("gui", "get_size", 40, &clap_plugin_gui::get_size),
                 field("gui", "set_parent", 80, &clap_plugin_gui::set_parent),
                 field("gui", "show", 104, &clap_plugin_gui::show), field("gui", "hide", 112, &clap_plugin_gui::hide));
    // unregister_timer at 8 plus 8 gives the record's 16.
    CHECK_FIELDS(clap_host_timer_support,
                 field("host_timer", "unregister_timer", 8, &clap_host_timer_support::unregister_timer));
}

// An X window id fills the union's first four bytes on Windows (32-bit long)
// and all eight on Linux; a host writes it through the same member, so both
// sides agree, and the pointer members span the whole union.
TEST(ClapLayout, WindowUnion) {
    clap_window window;
    // Zeroing first means that any bytes the assignment leaves untouched read as zero.
    std::memset(&window, 0, sizeof window);
    // 0x12345678 fits in 32 bits, so it survives whether long is four or eight bytes wide.
    window.x11 = 0x12345678ul;
    std::uint32_t low;
    // The union starts at offset 8, as FieldOffsets checks for win32. On little-endian x86 the low
    // four bytes of x11 come first there.
    std::memcpy(&low, reinterpret_cast<unsigned char*>(&window) + 8, 4);
    EXPECT_EQ(low, 0x12345678u);
    // An 8-byte win32 pointer starting at 8 fills the union up to the record's 16 bytes.
    EXPECT_EQ(sizeof window.win32, 8u);
}

} // namespace
