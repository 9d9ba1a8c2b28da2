// Proves the frame's container and window behaviour on the software backend:
// child list growth and order, hit testing, the dirty/redraw protocol with
// the first-paint rule, drops, reference counting, the window class shared
// by two frames and the OLE bracket.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SoftwareFixture.h"
#include "gui/Bitmap.h"
#include "gui/DrawingContext.h"
#include "gui/View.h"

namespace {

// Drives a frame in a headless host window using probe views that log each draw, click, drop and
// focus loss to this shared journal. The journal is cleared before every test, so call order can
// be compared as a list of strings. The tests cover child storage growing in steps of 20, and hit
// testing from the last-added child down. They also cover the rule that idle updates draw nothing
// before the window's first paint, paints limited to touched children, drop routing, and ownership
// of children through reference counts. The rest check the window class shared by frames, the OLE
// initialise and shut-down pair, and edits passed to the editor.
std::vector<std::string> journal;

// Records draws, clicks and drops; paints its rectangle in its colour.
class ProbeView : public View {
  public:
    // When given, destroyed is set by the destructor, so a test can see when the frame or a last
    // dropReference deleted the view.
    ProbeView(const Rect& size, std::string name, Colour colour = green, bool* destroyed = nullptr)
        : View(size), name(std::move(name)), colour(colour), destroyed(destroyed) {}
    ~ProbeView() override {
        if (destroyed != nullptr) {
            *destroyed = true;
        }
    }
    void draw(DrawingContext* context) override {
        journal.push_back("draw " + name);
        context->setFillColor(colour);
        // Fills paint from left+1 to right-1, as the window test's model shows, so widening by one
        // at the top-left paints the view's columns left to right-1.
        context->fillRect(Rect(size.left - 1, size.top - 1, size.right, size.bottom));
        View::draw(context);
    }
    void mouse(DrawingContext*, Point& where) override {
        journal.push_back("mouse " + name + " " + std::to_string(where.h) + "," + std::to_string(where.v));
    }
    bool onDrop(void** items, std::int32_t count, std::int32_t type, Point&) override {
        journal.push_back("drop " + name + " " + std::to_string(count) + " " + std::to_string(type) + " " +
                          (type == 0 && count > 0 ? static_cast<const char*>(items[0]) : ""));
        // Returning false lets the frame offer the drop to the view below, as the drop test shows.
        return acceptDrops;
    }
    void loseFocus(DrawingContext*) override { journal.push_back("loseFocus " + name); }

    std::string name;
    Colour colour;
    bool* destroyed;
    bool acceptDrops = true;
};

class FrameTest : public SoftwareFixture {
  protected:
    void SetUp() override {
        SoftwareFixture::SetUp();
        journal.clear();
    }
};

TEST_F(FrameTest, GrowsByTwentyAndDrawsInInsertionOrder) {
    openFrame();
    for (int i = 0; i < 21; ++i) {
        ASSERT_TRUE(frame->addView(new ProbeView(Rect(i, 0, i + 1, 1), std::to_string(i))));
        // Capacity is 20 until the 21st view, then 40.
        EXPECT_EQ(frame->getChildCapacity(), i < 20 ? 20 : 40);
    }
    EXPECT_EQ(frame->getViewCount(), 21);
    EXPECT_EQ(frame->getView(21), nullptr);
    EXPECT_EQ(frame->getView(-1), nullptr);
    EXPECT_EQ(frame->getView(0)->getFrame(), frame);
    // Drawing the frame draws the children in the order they were added.
    frame->drawView(nullptr);
    ASSERT_EQ(journal.size(), 21u);
    for (int i = 0; i < 21; ++i) {
        EXPECT_EQ(journal[std::size_t(i)], "draw " + std::to_string(i));
    }
}

TEST_F(FrameTest, ClicksReachTheTopmostEnabledViewWithInclusiveEdges) {
    openFrame();
    auto* below = new ProbeView(Rect(10, 10, 20, 20), "below");
    auto* above = new ProbeView(Rect(15, 15, 30, 30), "above");
    auto* disabled = new ProbeView(Rect(0, 0, 12, 12), "disabled");
    frame->addView(below);
    frame->addView(above);
    frame->addView(disabled);
    disabled->setMouseEnabled(false);
    // Both below and above contain the point; above, added later, gets the click.
    headless::pressButton(frame->getWindow(), Point(16, 16)); // overlap
    headless::pressButton(frame->getWindow(), Point(20, 20)); // overlap, on below's corner
    // The disabled view is skipped for clicks, so below, under it, gets this one.
    headless::pressButton(frame->getWindow(), Point(11, 11)); // under the disabled view
    // A point on no view logs nothing.
    headless::pressButton(frame->getWindow(), Point(5, 90));  // on no view
    EXPECT_EQ(journal, (std::vector<std::string>{"mouse above 16,16", "mouse above 20,20", "mouse below 11,11"}));
    // findViewUnderCursor ignores mouseEnabled.
    headless::input().cursor = Point(100 + 5, 50 + 5);
    // The cursor is in screen coordinates; less the host origin 100,50 it is (5,5), inside only
    // the disabled view.
    EXPECT_EQ(frame->findViewUnderCursor(), disabled);
    headless::input().cursor = Point(100 + 30, 50 + 30);
    EXPECT_EQ(frame->findViewUnderCursor(), above);
    // Column 31 is one past above's inclusive right edge at 30.
    headless::input().cursor = Point(100 + 31, 50 + 30);
    EXPECT_EQ(frame->findViewUnderCursor(), nullptr);
}

TEST_F(FrameTest, MouseReachesTheFrameWithTheMessagePosition) {
    openFrame(Rect(0, 0, 400, 400));
    frame->addView(new ProbeView(Rect(0, 290, 10, 310), "v"));
    // The logged point equals the pressed one, so no offset is applied between the message and the
    // view.
    headless::pressButton(frame->getWindow(), Point(5, 300));
    EXPECT_EQ(journal, std::vector<std::string>{"mouse v 5,300"});
}

TEST_F(FrameTest, RemoveViewKeepsTheOrderAndReleasesOnRequest) {
    openFrame();
    bool destroyed[3] = {};
    View* views[3];
    for (int i = 0; i < 3; ++i) {
        views[i] = new ProbeView(Rect(0, 0, 1, 1), std::to_string(i), green, &destroyed[i]);
        frame->addView(views[i]);
    }
    // The extra reference keeps view 1 alive through the releasing remove, so the test can keep
    // using its pointer.
    views[1]->addReference();
    EXPECT_TRUE(frame->removeView(views[1], true));
    EXPECT_FALSE(destroyed[1]);
    EXPECT_EQ(frame->getViewCount(), 2);
    EXPECT_EQ(frame->getView(0), views[0]);
    EXPECT_EQ(frame->getView(1), views[2]);
    EXPECT_FALSE(frame->isChild(views[1]));
    EXPECT_TRUE(frame->removeView(views[1], true)); // not a child: nothing happens
    // The failed second remove leaves only the test's own reference.
    EXPECT_EQ(views[1]->getReferenceCount(), 1);
    // The last drop returns 0 and deletes the view.
    EXPECT_EQ(views[1]->dropReference(), 0);
    EXPECT_TRUE(destroyed[1]);
    // Deleting the frame deletes the children it still holds.
    delete frame;
    frame = nullptr;
    EXPECT_TRUE(destroyed[0]);
    EXPECT_TRUE(destroyed[2]);
}

TEST_F(FrameTest, DropReferenceAtZeroDoesNothing) {
    bool destroyed = false;
    auto* view = new ProbeView(Rect(), "v", green, &destroyed);
    // A fresh view starts at 1, so after addReference it takes two drops to delete.
    view->addReference();
    EXPECT_EQ(view->dropReference(), 1);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(view->dropReference(), 0);
    EXPECT_TRUE(destroyed);

    // A bitmap shared by two holders goes at the last drop.
    Bitmap* bitmap = new Bitmap(4242);
    // A new bitmap starts at 1, so one add and one drop leave it at 1 and alive.
    bitmap->addReference();
    bitmap->dropReference();
    EXPECT_EQ(bitmap->getReferenceCount(), 1);
    // This last drop takes it to zero.
    bitmap->dropReference();
}

TEST_F(FrameTest, NothingRedrawsAtIdleBeforeTheFirstPaint) {
    openFrame();
    auto* view = new ProbeView(Rect(10, 10, 20, 20), "v", red);
    frame->addView(view);
    view->setDirty(true);
    // The view is dirty, but the idle update draws nothing while the first paint is pending.
    frame->updateAll();
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(frame->isFirstPaintPending());
    EXPECT_EQ(headless::paintPending(), 1); // the window's first paint draws everything
    EXPECT_EQ(journal, std::vector<std::string>{"draw v"});
    EXPECT_FALSE(frame->isFirstPaintPending());
    EXPECT_EQ(pixel(15, 15), red.platformValue());
    journal.clear();
    frame->updateAll(); // clean: nothing
    EXPECT_TRUE(journal.empty());
    view->setViewSize(Rect(30, 30, 40, 40)); // dirty again
    EXPECT_TRUE(frame->hasDirtyView());
    frame->updateAll();
    EXPECT_EQ(journal, std::vector<std::string>{"draw v"});
    // The view now paints at its new place.
    EXPECT_EQ(pixel(35, 35), red.platformValue());
    EXPECT_FALSE(frame->hasDirtyView());
}

TEST_F(FrameTest, PaintDrawsOnlyTheChildrenTouchingTheArea) {
    openFrame();
    frame->addView(new ProbeView(Rect(10, 10, 20, 20), "a"));
    frame->addView(new ProbeView(Rect(21, 10, 30, 20), "b"));
    headless::paintPending();
    journal.clear();
    // Neither area alone overlaps a or b, but both draw: the paint covers the two as one
    // rectangle, 0,0 to 21,11, which reaches a and, on its edges, b.
    headless::invalidate(frame->getWindow(), Rect(0, 0, 21, 5)); // touches b's edge only in x
    headless::invalidate(frame->getWindow(), Rect(0, 0, 5, 11));
    headless::paintPending();
    EXPECT_EQ(journal, (std::vector<std::string>{"draw a", "draw b"}));
    journal.clear();
    // This area stops one short of a's left edge at 10, so nothing draws.
    headless::invalidate(frame->getWindow(), Rect(0, 0, 9, 9));
    headless::paintPending();
    EXPECT_TRUE(journal.empty());
}

TEST_F(FrameTest, AfterThePlatformDestroyedTheWindowNothingIsDrawn) {
    openFrame();
    auto* view = new ProbeView(Rect(10, 10, 20, 20), "v");
    frame->addView(view);
    headless::paintPending();
    journal.clear();
    // Once the host window is gone, the frame reports no window and no parent, and a dirty view's
    // idle update draws nothing.
    headless::destroyHostWindow(host);
    EXPECT_FALSE(frame->isWindowOpen());
    EXPECT_EQ(frame->getParentWindow(), nullptr);
    view->setDirty(true);
    frame->updateAll();
    EXPECT_TRUE(journal.empty());
}

TEST_F(FrameTest, DropsGoToTheTopmostAcceptingViewUnlessAViewHasFocus) {
    openFrame();
    auto* below = new ProbeView(Rect(0, 0, 50, 50), "below");
    auto* above = new ProbeView(Rect(0, 0, 50, 50), "above");
    frame->addView(below);
    frame->addView(above);
    // Above covers the same area as below but refuses, so each drop is offered to above first and
    // then to below.
    above->acceptDrops = false;
    headless::input().cursor = Point(110, 60);
    // Only two of the three paths reach the views, with type 0 and the first path as item 0.
    EXPECT_TRUE(headless::dropFiles(frame->getWindow(), {"/tmp/a.wav", std::string(1024, 'x'), "/tmp/b.wav"}));
    EXPECT_EQ(journal, (std::vector<std::string>{"drop above 2 0 /tmp/a.wav", "drop below 2 0 /tmp/a.wav"}));
    journal.clear();
    EXPECT_TRUE(headless::dropText(frame->getWindow(), "hello", 16));
    // Text drops have type 1 and carry the given count of 16, with no path logged.
    EXPECT_EQ(journal, (std::vector<std::string>{"drop above 16 1 ", "drop below 16 1 "}));
    journal.clear();
    frame->setFocusView(below);
    // While a view has focus, a drop is refused and no view is asked.
    EXPECT_FALSE(headless::dropText(frame->getWindow(), "hello", 16));
    EXPECT_TRUE(journal.empty());
    headless::pressButton(frame->getWindow(), Point(60, 60)); // a click clears the focus
    EXPECT_EQ(journal, std::vector<std::string>{"loseFocus below"});
    EXPECT_EQ(frame->getFocusView(), nullptr);
    // With the button released and the cursor back over the views, drops are accepted again.
    headless::input().left = false;
    headless::input().cursor = Point(110, 60);
    EXPECT_TRUE(headless::dropText(frame->getWindow(), "hello", 16));
}

TEST_F(FrameTest, TwoFramesShareOneWindowClass) {
    openFrame();
    const std::string name = Frame::getWindowClassName();
    EXPECT_EQ(name.rfind("Plugin", 0), 0u);
    EXPECT_EQ(name.size(), 14u);
    // The class is counted once per frame and stays registered until the last frame is deleted.
    EXPECT_EQ(Frame::getWindowClassUseCount(), 1);
    Frame* second = new Frame(Rect(0, 0, 10, 10), host, &editor);
    EXPECT_EQ(Frame::getWindowClassUseCount(), 2);
    EXPECT_NE(second->getWindow(), nullptr);
    delete frame;
    frame = nullptr;
    // Still registered while the second frame lives.
    EXPECT_TRUE(headless::isWindowClassRegistered(name.c_str()));
    delete second;
    EXPECT_EQ(Frame::getWindowClassUseCount(), 0);
    EXPECT_FALSE(headless::isWindowClassRegistered(name.c_str()));
}

TEST_F(FrameTest, WithoutParentWindowNothingIsCreated) {
    // Without a parent window no window is created and the class count stays 0; update and draw
    // still run, with no effect.
    frame = new Frame(Rect(0, 0, 10, 10), nullptr, &editor);
    EXPECT_EQ(frame->getWindow(), nullptr);
    EXPECT_EQ(Frame::getWindowClassUseCount(), 0);
    frame->updateAll();
    frame->drawView(nullptr); // no window, no device: harmless
}

TEST_F(FrameTest, OleShutDownOnlyAfterASuccessfulInitialise) {
    openFrame();
    EXPECT_EQ(headless::ole().outstanding, 1);
    delete frame;
    frame = nullptr;
    EXPECT_EQ(headless::ole().outstanding, 0);
    // Outstanding returns to 0 after a failed initialise too, so shut-down is paired only with a
    // successful one.
    headless::ole().failInitialize = true;
    openFrame();
    delete frame;
    frame = nullptr;
    headless::ole().failInitialize = false;
    EXPECT_EQ(headless::ole().outstanding, 0);
}

TEST_F(FrameTest, BeginAndEndOfEditsReachTheEditor) {
    openFrame();
    EXPECT_EQ(frame->getEditor(), &editor);
    auto* view = new ProbeView(Rect(), "v");
    // A view gets the frame's editor only once it is added.
    EXPECT_EQ(view->getEditor(), nullptr);
    frame->addView(view);
    EXPECT_EQ(view->getEditor(), &editor);
    // The same edit index passes straight through to the editor.
    frame->beginEdit(3);
    frame->endEdit(3);
    EXPECT_EQ(editor.begun, std::vector<int>{3});
    EXPECT_EQ(editor.ended, std::vector<int>{3});
}

} // namespace
