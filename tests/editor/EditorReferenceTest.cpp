// Proves that the editor renders the capture scene on the software backend
// exactly as the committed reference, which the wine test holds the real
// DLL's window against. Writing a new reference:
// ORVANTA_WRITE_REFERENCE=1 ctest -R EditorReferenceTest (native build).
#include <gtest/gtest.h>

#include <cstdlib>

#include "BmpFile.h"
#include "EditorScene.h"
#include "TestHost.h"
#include "engine/MaximizerPlugin.h"
#include "gui/platform/headless/HeadlessPlatform.h"

namespace {

Capture capture(WindowHandle window) {
    const headless::PixelView view = headless::pixelsOf(window);
    Capture image;
    image.width = view.width;
    image.height = view.height;
    for (int y = 0; y < view.height; ++y) {
        for (int x = 0; x < view.width; ++x) {
            const std::uint32_t p = view.at(x, y); // red in the low byte
            image.pixels.push_back(((p & 0xff) << 16) | (p & 0xff00) | ((p >> 16) & 0xff));
        }
    }
    return image;
}

TEST(EditorReference, SceneMatchesTheCommittedCapture) {
    headless::clock() = headless::Clock();
    WindowHandle hostWindow = headless::createHostWindow(Rect(0, 0, 411, 256));
    AEffect* effect = (new MaximizerPlugin(testHost))->getRecord();
    ASSERT_EQ(effect->dispatcher(effect, effEditOpen, 0, 0, hostWindow, 0.0f), 1);
    headless::paintPending();
    scene::play(effect, [effect] {
        effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0f);
        headless::paintPending();
    });
    const Capture rendered = capture(headless::firstChild(hostWindow));
    effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    headless::destroyHostWindow(hostWindow);

    ASSERT_EQ(rendered.width, 411);
    ASSERT_EQ(rendered.height, 256);
    if (std::getenv("ORVANTA_WRITE_REFERENCE") != nullptr) {
        ASSERT_TRUE(writeBmp(rendered, ORVANTA_EDITOR_REFERENCE));
    }
    Capture reference;
    ASSERT_TRUE(readBmp(ORVANTA_EDITOR_REFERENCE, reference));
    ASSERT_EQ(reference.width, 411);
    int differing = 0;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 411; ++x) {
            if (rendered.at(x, y) != reference.at(x, y) && ++differing <= 10) {
                ADD_FAILURE() << "pixel " << x << "," << y << std::hex << ": " << rendered.at(x, y) << " instead of "
                              << reference.at(x, y);
            }
        }
    }
    EXPECT_EQ(differing, 0);
    // The scene lights the meters (left -6 dB: rows 20-104, right -12 dB: rows 35-104).
    EXPECT_EQ(rendered.at(342 + 8, 50 + 20), 0xff0066u);
    EXPECT_NE(rendered.at(342 + 8, 50 + 19), 0xff0066u);
    EXPECT_EQ(rendered.at(342 + 23, 50 + 35), 0xff0066u);
    EXPECT_NE(rendered.at(342 + 23, 50 + 34), 0xff0066u);
}

} // namespace
