// Proves the 64-bit Windows CLAP module's editor in real Win32 host windows
// (under wine with a virtual display): the win32 API embedded at its fixed
// size, idle driven by the host's timer, and exactly the pixels of the
// VST 2 DLL's editor for the same values and audio, read back with BitBlt.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BmpFile.h"
#include "ClapTestHost.h"
#include "engine/MaximizerContract.h"
#include "loader/PluginLibrary.h"

namespace {

// Size both editors must report; it is also the client area of the host windows and the capture
// area.
constexpr int editorWidth = 411, editorHeight = 256;
constexpr double rate = 44100.0;
constexpr std::uint32_t blockFrames = 512;
// 40 blocks of 512 frames, so 20480 frames of audio pass through both plug-ins before the editors
// open.
constexpr int blocks = 40;

// Minimal VST 2 host callback: answers 2400 to audioMasterVersion and 0 to every other opcode.
VstIntPtr VSTCALLBACK vstHost(AEffect*, std::int32_t opcode, std::int32_t, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

// Drains the queue without blocking, so paints and window timers of both editors can run between
// rounds.
void pumpMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// Only the first RegisterClassA succeeds; the second call fails harmlessly and the class stays
// usable. AdjustWindowRect enlarges the outer rectangle so the client area is exactly editorWidth
// by editorHeight. x sets the horizontal position so the two windows sit side by side.
HWND createHostWindow(int x) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "OrvantaClapTestHost";
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    RegisterClassA(&windowClass);
    RECT area{0, 0, editorWidth, editorHeight};
    AdjustWindowRect(&area, WS_OVERLAPPEDWINDOW, FALSE);
    return CreateWindowA("OrvantaClapTestHost", "Orvanta3 CLAP test host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, 40,
                         area.right - area.left, area.bottom - area.top, nullptr, nullptr, GetModuleHandleA(nullptr),
                         nullptr);
}

// Copies the window's top-left editorWidth by editorHeight pixels into a 32-bit DIB section and
// returns them row by row.
Capture capture(HWND window) {
    Capture image;
    image.width = editorWidth;
    image.height = editorHeight;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = image.width;
    // A negative height makes the DIB top-down, so pixels[0] is the top-left pixel.
    info.bmiHeader.biHeight = -image.height; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC windowDevice = GetDC(window);
    HDC memory = CreateCompatibleDC(windowDevice);
    HBITMAP section = CreateDIBSection(windowDevice, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, section);
    BitBlt(memory, 0, 0, image.width, image.height, windowDevice, 0, 0, SRCCOPY);
    // Ensures the BitBlt has landed in the section before its bits are read.
    GdiFlush();
    const std::uint32_t* pixels = static_cast<const std::uint32_t*>(bits);
    image.pixels.assign(pixels, pixels + static_cast<std::size_t>(image.width) * image.height);
    SelectObject(memory, previous);
    DeleteObject(section);
    DeleteDC(memory);
    ReleaseDC(window, windowDevice);
    // Clears the top byte so only the RGB channels are compared.
    for (std::uint32_t& p : image.pixels) {
        p &= 0xffffffu;
    }
    return image;
}

// Sum of two sines with a peak of at most 0.8. channel shifts the first sine's phase by 1 radian,
// so left and right differ.
std::vector<float> tone(std::size_t frames, int channel) {
    std::vector<float> out(frames);
    for (std::size_t n = 0; n < frames; ++n) {
        out[n] = float(0.5 * std::sin(0.05 * double(n) + channel) + 0.3 * std::sin(0.31 * double(n)));
    }
    return out;
}

TEST(ClapWineEditor, ShowsTheVst2EditorsPixelsForTheSameValuesAndAudio) {
    HWND vstParent = createHostWindow(20);
    HWND clapParent = createHostWindow(460);
    ASSERT_TRUE(vstParent != nullptr && clapParent != nullptr);

    PluginLibrary library;
    ASSERT_TRUE(library.load(ORVANTA_MODULE)) << library.error();
    AEffect* effect = library.instantiate(vstHost);
    ASSERT_NE(effect, nullptr);
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, float(rate));
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);

    ClapModule module(ORVANTA_CLAP_MODULE);
    TestHost host;
    auto instance = std::make_unique<ClapInstance>(module, host);
    ASSERT_NE(instance->plugin, nullptr);
    const clap_plugin* plugin = instance->plugin;
    const auto* gui = instance->extension<clap_plugin_gui>(CLAP_EXT_GUI);
    const auto* timer = instance->extension<clap_plugin_timer_support>(CLAP_EXT_TIMER_SUPPORT);
    ASSERT_TRUE(gui != nullptr && timer != nullptr);
    // Activates with the test's sample rate, minimum 1 frame and maximum blockFrames.
    ASSERT_TRUE(plugin->activate(plugin, rate, 1, blockFrames));

    // The same values and audio through both.
    InputEvents events;
    OutputEvents sent;
    // The CLAP side gets plain units as events; the VST side gets the result of
    // maximizer::effectValue for the same id and units.
    const struct {
        clap_id id;
        double units;
    } values[] = {{maximizer::kMakeUp, 9.0}, {maximizer::kCeiling, -1.5}, {maximizer::kMode, 1.0}};
    for (const auto& v : values) {
        // Queued at time 0; these events reach the CLAP plug-in only in the first block, because
        // the list is cleared after each process call.
        events.value(0, v.id, v.units);
        effect->setParameter(effect, std::int32_t(v.id), maximizer::effectValue(std::int32_t(v.id), float(v.units)));
    }
    const std::vector<float> left = tone(blockFrames * blocks, 0), right = tone(blockFrames * blocks, 1);
    std::vector<float> outLeft(blockFrames), outRight(blockFrames);
    // Each block feeds the same input to VST, then to CLAP. Both write into the same output
    // buffers, which are overwritten, because the test compares editors, not audio.
    for (int b = 0; b < blocks; ++b) {
        float* in[2] = {const_cast<float*>(left.data()) + b * blockFrames,
                        const_cast<float*>(right.data()) + b * blockFrames};
        float* out[2] = {outLeft.data(), outRight.data()};
        effect->processReplacing(effect, in, out, blockFrames);
        // Two channels, latency 0, constant mask 0.
        const clap_audio_buffer input = {in, nullptr, 2, 0, 0};
        clap_audio_buffer output = {out, nullptr, 2, 0, 0};
        // steady_time 0 and no transport.
        const clap_process audio = {0, blockFrames, nullptr, &input, &output, 1, 1, events.get(), sent.get()};
        ASSERT_EQ(plugin->process(plugin, &audio), CLAP_PROCESS_CONTINUE);
        events.clear();
    }

    ASSERT_EQ(effect->dispatcher(effect, effEditOpen, 0, 0, vstParent, 0.0f), 1);
    const char* api = nullptr;
    bool floating = true;
    // floating receives the plug-in's own answer.
    ASSERT_TRUE(gui->get_preferred_api(plugin, &api, &floating));
    EXPECT_STREQ(api, CLAP_WINDOW_API_WIN32);
    EXPECT_FALSE(gui->is_api_supported(plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_WIN32, false));
    std::uint32_t width = 0, height = 0;
    ASSERT_TRUE(gui->get_size(plugin, &width, &height));
    EXPECT_EQ(width, std::uint32_t(editorWidth));
    EXPECT_EQ(height, std::uint32_t(editorHeight));
    clap_window window = {};
    window.api = CLAP_WINDOW_API_WIN32;
    window.win32 = clapParent;
    ASSERT_TRUE(gui->set_parent(plugin, &window));
    EXPECT_TRUE(gui->show(plugin));
    // Twenty rounds of about 10 ms: idle the VST editor, fire every registered CLAP timer, then
    // pump messages so both editors repaint.
    for (int i = 0; i < 20; ++i) {
        effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0f);
        for (clap_id id : host.timers) {
            timer->on_timer(plugin, id);
        }
        pumpMessages();
        Sleep(10);
    }
    // Each editor is found as the first child window of its host window.
    HWND vstEditor = GetWindow(vstParent, GW_CHILD);
    HWND clapEditor = GetWindow(clapParent, GW_CHILD);
    ASSERT_TRUE(vstEditor != nullptr && clapEditor != nullptr);
    const Capture vst = capture(vstEditor);
    const Capture clap = capture(clapEditor);
    int differing = 0;
    // Both captures have the same constant size, so the indexes line up.
    for (std::size_t i = 0; i < vst.pixels.size(); ++i) {
        differing += vst.pixels[i] != clap.pixels[i] ? 1 : 0;
    }
    EXPECT_EQ(differing, 0);
    // The CLAP capture is always written; the VST capture only when pixels differ, for comparison.
    EXPECT_TRUE(writePng(clap, std::string(ORVANTA_CAPTURE_DIR "/editor-clap-win64.png")));
    if (differing != 0) {
        writePng(vst, std::string(ORVANTA_CAPTURE_DIR "/editor-vst-win64.png"));
    }

    // After destroy, the editor must have unregistered all its timers and removed its child
    // window.
    gui->destroy(plugin);
    EXPECT_TRUE(host.timers.empty());
    EXPECT_EQ(GetWindow(clapParent, GW_CHILD), nullptr) << "the editor's window outlives destroy";
    // Teardown order: deactivate, then destroy the instance through reset while the module is
    // still loaded, then close the VST effect.
    plugin->deactivate(plugin);
    instance.reset();
    effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    DestroyWindow(vstParent);
    DestroyWindow(clapParent);
}

} // namespace
