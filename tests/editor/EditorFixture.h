// Shared set-up for the editor tests on the software backend: a host window,
// a fake effect, the editor's bitmaps, and clean input and clock states.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "FakeEffect.h"
#include "gui/Colour.h"
#include "gui/DrawingContext.h"
#include "gui/Frame.h"
#include "gui/platform/WindowSystem.h"
#include "gui/platform/headless/HeadlessPlatform.h"

class EditorFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        headless::input() = headless::InputState();
        headless::clock() = headless::Clock();
        RecordingHost::reset();
        host = headless::createHostWindow(Rect(100, 50, 700, 550));
    }
    void TearDown() override {
        delete frame;
        frame = nullptr;
        headless::destroyHostWindow(host);
        headless::input() = headless::InputState();
    }
    // A bare frame (no editor) of the editor's size, first paint done.
    Frame* openFrame() {
        frame = new Frame(Rect(0, 0, 411, 256), host, nullptr);
        return frame;
    }
    static std::uint32_t rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return Colour(r, g, b).platformValue(); }
    std::uint32_t pixel(WindowHandle window, int x, int y) { return headless::pixelsOf(window).at(x, y); }
    // Paints green into the frame's window (the fill's interior of area), as
    // anything else drawing there would.
    static void markWindow(Frame* target, const Rect& area) {
        DeviceHandle device = platform::windowDevice(target->getWindow());
        {
            DrawingContext context(target, device, target->getWindow());
            context.setFillColor(green);
            context.fillRect(area);
        }
        platform::releaseWindowDevice(target->getWindow(), device);
    }

    WindowHandle host = nullptr;
    Frame* frame = nullptr;
    FakeEffect effect;
};
