// Proves the spectrum display: the reduction of levels to 150 columns at
// 44100 and 22050 Hz (and at rates low enough to pass the level arrays), the
// bars painted for an analysed sine, and the empty panel shown once when off.
#include "EditorFixture.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "editor/SpectrumView.h"
#include "gui/Bitmap.h"

namespace {

constexpr double pi = 3.14159265358979323846;

class SpectrumViewTest : public EditorFixture {
  protected:
    void SetUp() override {
        EditorFixture::SetUp();
        openFrame();
        view = new SpectrumView(Rect(36, 60, 336, 160), nullptr, &effect);
        frame->addView(view);
        headless::paintPending();
        panel = new Bitmap(10002);
        levels.assign(4096, 100.0);
        columns.assign(150, 100);
    }
    void TearDown() override {
        panel->dropReference();
        EditorFixture::TearDown();
    }
    std::uint32_t window(int panelX, int panelY) { return pixel(frame->getWindow(), 35 + panelX, 60 + panelY); }
    std::uint32_t clean(int panelX, int panelY) { return headless::pixelsOf(panel->getImage()).at(panelX, panelY); }

    SpectrumView* view = nullptr;
    Bitmap* panel = nullptr;
    std::vector<double> levels;
    std::vector<std::int32_t> columns;
};

TEST_F(SpectrumViewTest, ColumnsAt44100) {
    // Column 0 reads bin 5, column 4 bin 6; columns 1-3 share bin 5 and are
    // interpolated between them.
    levels[5] = 50.7;
    levels[6] = 10.2;
    view->mapColumns(levels.data(), columns.data());
    EXPECT_EQ(std::vector<std::int32_t>(columns.begin(), columns.begin() + 5),
              (std::vector<std::int32_t>{50, 40, 30, 20, 10}));
    // From the next new bin on the columns climb back to silence.
    EXPECT_TRUE(std::is_sorted(columns.begin() + 4, columns.begin() + 10));
    EXPECT_EQ(std::count(columns.begin() + 10, columns.end(), 100), 140);

    // The highest bin used is 1736, by column 149; louder than full scale clips to 0.
    std::fill(levels.begin(), levels.end(), 100.0);
    levels[1737] = 0.0;
    view->mapColumns(levels.data(), columns.data());
    EXPECT_EQ(std::count(columns.begin(), columns.end(), 100), 150);
    levels[1736] = -6.0;
    view->mapColumns(levels.data(), columns.data());
    EXPECT_EQ(columns[149], 0);
    EXPECT_EQ(columns[148], 100);

    // A bin below column 0's is never shown.
    std::fill(levels.begin(), levels.end(), 100.0);
    levels[4] = 0.0;
    view->mapColumns(levels.data(), columns.data());
    EXPECT_EQ(std::count(columns.begin(), columns.end(), 100), 150);
}

TEST_F(SpectrumViewTest, ColumnsAt22050KeepPendingHeights) {
    effect.sampleRateMHz = 0.02205f;
    // Column 135 covers bins 1919-1996, column 136 is the first at bin 2048
    // (1997-2048), the rest share that bin and keep their heights.
    std::fill(levels.begin(), levels.begin() + 1997, 0.0);
    std::fill(columns.begin(), columns.end(), 77);
    view->mapColumns(levels.data(), columns.data());
    for (int c = 0; c <= 135; ++c) {
        ASSERT_EQ(columns[c], 0) << c;
    }
    EXPECT_EQ(columns[136], 100);
    for (int c = 137; c < 150; ++c) {
        ASSERT_EQ(columns[c], 77) << c;
    }
}

TEST_F(SpectrumViewTest, RatesOutsideTheUsualRange) {
    levels[2048] = 100.0;
    std::fill(levels.begin(), levels.begin() + 2048, 30.0);
    // So low that column 0's bin would pass the level arrays: every column is limited to bin 2048.
    effect.sampleRateMHz = 0.00001f;
    view->mapColumns(levels.data(), columns.data());
    EXPECT_EQ(std::count(columns.begin(), columns.end(), 100), 150);
    // A rate of zero or below reads as 44100 Hz.
    for (float rate : {0.0f, -0.0441f}) {
        effect.sampleRateMHz = rate;
        std::fill(columns.begin(), columns.end(), 100);
        view->mapColumns(levels.data(), columns.data());
        EXPECT_EQ(std::count(columns.begin(), columns.end(), 30), 150) << rate;
    }
}

TEST_F(SpectrumViewTest, SineDrawsItsBarAndEveryColumnMatchesTheLevels) {
    // Full scale on bin 186 (about 2 kHz) left, half scale on bin 93 right.
    for (int i = 0; i < 2048; ++i) {
        effect.left[i] = static_cast<float>(std::sin(2.0 * pi * 186 * i / 4096.0));
        effect.right[i] = static_cast<float>(0.5 * std::sin(2.0 * pi * 93 * i / 4096.0));
    }
    view->redraw();
    const std::int32_t* left = view->getColumnsLeft();
    const std::int32_t* right = view->getColumnsRight();
    EXPECT_EQ(*std::min_element(left, left + 150), 13);   // 13.56 dB below full scale
    EXPECT_EQ(*std::min_element(right, right + 150), 19); // 6 dB lower
    const std::uint32_t white = Colour(255, 255, 255).platformValue();
    for (int c = 0; c < 150; ++c) {
        const int v = std::min(left[c], right[c]);
        for (int row = 0; row < 100; ++row) {
            ASSERT_EQ(window(2 * c + 1, row), row > v ? white : clean(2 * c + 1, row)) << c << "," << row;
            ASSERT_EQ(window(2 * c, row), clean(2 * c, row)) << c << "," << row;
        }
    }

    // Silence: the bar falls by 3 dB per draw.
    std::fill(effect.left.begin(), effect.left.end(), 0.0f);
    std::fill(effect.right.begin(), effect.right.end(), 0.0f);
    const int before = *std::min_element(left, left + 150);
    view->redraw();
    EXPECT_EQ(*std::min_element(left, left + 150), before + 3);
}

TEST_F(SpectrumViewTest, OffShowsTheEmptyPanelOnceAndResumesFromOldLevels) {
    for (int i = 0; i < 2048; ++i) {
        effect.left[i] = static_cast<float>(std::sin(2.0 * pi * 186 * i / 4096.0));
    }
    view->redraw();
    const double loud = view->getAnalyserLeft().getLevels()[186];

    effect.analyserOff = 1.0f;
    view->redraw();
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 300; ++x) {
            ASSERT_EQ(window(x, y), clean(x, y)) << x << "," << y;
        }
    }
    EXPECT_EQ(std::count(view->getColumnsLeft(), view->getColumnsLeft() + 150, 100), 150);
    EXPECT_EQ(view->getLevelsLeft()[186], 100.0);
    markWindow(frame, Rect(99, 99, 102, 102));
    view->redraw();
    EXPECT_EQ(window(65, 40), green.platformValue());

    // On again with silence: the analyser continues from its old level.
    effect.analyserOff = 0.0f;
    std::fill(effect.left.begin(), effect.left.end(), 0.0f);
    view->redraw();
    EXPECT_EQ(view->getAnalyserLeft().getLevels()[186], loud + 3.0);
}

} // namespace
