// Shared set-up for the toolkit tests on the software backend: a host window,
// an editor that records what the toolkit asks of it, and a clean input state.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "gui/Frame.h"
#include "gui/FrameEditor.h"
#include "gui/platform/headless/HeadlessPlatform.h"

struct RecordingEditor : FrameEditor {
    std::vector<int> begun;
    std::vector<int> ended;
    int pumps = 0;
    std::function<void()> onPump;

    void pumpIdle() override {
        ++pumps;
        if (onPump) {
            onPump();
        }
    }
    void beginEdit(std::int32_t tag) override { begun.push_back(tag); }
    void endEdit(std::int32_t tag) override { ended.push_back(tag); }
};

class SoftwareFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        headless::input() = headless::InputState();
        headless::clock() = headless::Clock();
        host = headless::createHostWindow(Rect(100, 50, 700, 550));
    }
    void TearDown() override {
        delete frame;
        headless::destroyHostWindow(host);
        headless::input() = headless::InputState();
    }
    Frame* openFrame(const Rect& size = Rect(0, 0, 200, 100)) {
        frame = new Frame(size, host, &editor);
        return frame;
    }
    std::uint32_t pixel(int x, int y) { return headless::pixelsOf(frame->getWindow()).at(x, y); }

    WindowHandle host = nullptr;
    RecordingEditor editor;
    Frame* frame = nullptr;
};
