// Drives the real plug-in's editor on the headless software backend: open,
// close and idle in any order, scripted mouse presses and drags with any
// button and modifiers anywhere over (and beside) the window, ticks of the
// clock, keys, while parameter changes arrive from another thread and audio
// blocks deliver spectrum frames and meter reports.
//
// Invariants: no crash or sanitizer report; parameters always within 0..1
// (and every automated value the host hears); every edit the host is told
// of begins and ends; after each close no view is left and only the editor's
// background bitmap remains; after effClose nothing at all.
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "FuzzSupport.h"
#include "engine/MaximizerPlugin.h"
#include "gui/Bitmap.h"
#include "gui/Frame.h"
#include "gui/View.h"
#include "gui/platform/headless/HeadlessPlatform.h"

namespace {

using fuzz::check;

// The constructor resets the headless input, the clock and the host log, so every input starts
// alike, and records the live view and bitmap counts as a baseline. The plug-in is created with
// new and reached only through its AEffect record; the destructor sends effClose.
class Session {
  public:
    explicit Session(FuzzedDataProvider& provider) : data(provider) {
        headless::input() = headless::InputState();
        headless::clock() = headless::Clock();
        fuzz::hostLog() = fuzz::HostLog();
        views = View::liveCount();
        bitmaps = Bitmap::liveCount();
        parents[0] = headless::createHostWindow(Rect(40, 30, 640, 430));
        parents[1] = headless::createHostWindow(Rect(700, 30, 1300, 430));
        record = (new MaximizerPlugin(fuzz::fuzzHost))->getRecord();
        // Sets the rate, then switches mains on (value 1), before any editor or audio action.
        send(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        send(effMainsChanged, 0, 1, nullptr, 0.0f);
    }

    // After effClose, views and bitmaps must be back at the baseline, with no leftover background
    // bitmap, and no window may still use the window class; the host windows go last.
    ~Session() {
        send(effClose, 0, 0, nullptr, 0.0f);
        check(View::liveCount() == views, "views left after effClose", View::liveCount(), views);
        check(Bitmap::liveCount() == bitmaps, "bitmaps left after effClose", Bitmap::liveCount(), bitmaps);
        check(Frame::getWindowClassUseCount() == 0, "window class still in use after effClose");
        headless::destroyHostWindow(parents[0]);
        headless::destroyHostWindow(parents[1]);
        headless::input() = headless::InputState();
    }

    void run() {
        while (data.remaining_bytes() > 0) {
            // Twelve actions, with idle and gestures given two choices each; the parameters are
            // checked after every action.
            switch (data.ConsumeIntegralInRange<int>(0, 11)) {
            case 0:
                open();
                break;
            case 1:
                fuzz::trace("effEditClose");
                send(effEditClose, 0, 0, nullptr, 0.0f);
                checkClosed();
                break;
            case 2:
            case 3:
                fuzz::trace("effEditIdle");
                send(effEditIdle, 0, 0, nullptr, 0.0f);
                // Paints whatever the idle call left pending.
                headless::paintPending();
                break;
            case 4:
            case 5:
                gesture();
                break;
            case 6:
                parameterFromAnotherThread();
                break;
            case 7:
                audioFromAnotherThread();
                break;
            case 8: {
                const auto ticks = data.ConsumeIntegral<std::uint16_t>();
                fuzz::trace("clock +%u ms", static_cast<unsigned>(ticks));
                headless::clock().now += ticks;
                break;
            }
            case 9: {
                const bool down = data.ConsumeBool();
                // -1..300 goes beyond the plain character range on both sides; the modifier is
                // passed as opt and may be any float.
                const std::int32_t character = data.ConsumeIntegralInRange<std::int32_t>(-1, 300);
                const VstIntPtr virtualKey = data.ConsumeIntegral<std::uint8_t>();
                const float modifier = fuzz::consumeNastyFloat(data);
                fuzz::trace("key %s %d %d %g", down ? "down" : "up", character, static_cast<int>(virtualKey), modifier);
                send(down ? effEditKeyDown : effEditKeyUp, character, virtualKey, nullptr, modifier);
                break;
            }
            case 10: {
                // -1..5 includes indices outside any program list.
                const auto program = data.ConsumeIntegralInRange<std::int32_t>(-1, 5);
                fuzz::trace("effSetProgram %d", program);
                send(effSetProgram, 0, program, nullptr, 0.0f);
                break;
            }
            default: {
                ERect* rect = nullptr;
                // Asked in any state, open or closed; only the right and bottom edges are checked.
                check(send(effEditGetRect, 0, 0, &rect, 0.0f) == 1 && rect != nullptr && rect->right == 411 &&
                          rect->bottom == 256,
                      "editor rectangle");
                break;
            }
            }
            checkParameters();
        }
    }

  private:
    VstIntPtr send(std::int32_t opcode, std::int32_t index, VstIntPtr value, void* ptr, float opt) {
        return record->dispatcher(record, opcode, index, value, ptr, opt);
    }

    // The parent is host window 0, host window 1 or none. After an open in a parent, the editor
    // window must be that parent's first child and the other parent must have none, even when the
    // editor was already open in the other one.
    void open() {
        const int which = data.ConsumeIntegralInRange<int>(0, 2);
        fuzz::trace("effEditOpen in parent %d", which);
        // The third choice is a host that gives no window at all.
        void* parent = which < 2 ? parents[which] : nullptr;
        send(effEditOpen, 0, 0, parent, 0.0f);
        if (parent != nullptr) {
            window = headless::firstChild(parents[which]);
            check(window != nullptr, "no editor window after effEditOpen");
            check(headless::firstChild(parents[1 - which]) == nullptr, "an editor window left in the other parent");
        } else {
            window = nullptr;
        }
    }

    // Runs after every effEditClose, whether or not an editor was open. Views must be at the
    // baseline, and bitmaps at exactly one more.
    void checkClosed() {
        window = nullptr;
        check(headless::firstChild(parents[0]) == nullptr && headless::firstChild(parents[1]) == nullptr,
              "editor window left after effEditClose");
        check(View::liveCount() == views, "views left after effEditClose", View::liveCount(), views);
        // The editor keeps its background bitmap for its size.
        check(Bitmap::liveCount() == bitmaps + 1, "bitmaps left after effEditClose", Bitmap::liveCount(), bitmaps);
    }

    void checkParameters() {
        // Only indices 0..4 are checked.
        for (std::int32_t i = 0; i < 5; ++i) {
            const float v = record->getParameter(record, i);
            check(v >= 0.0f && v <= 1.0f, "parameter outside 0..1", i, v);
        }
    }

    // One press with any button and modifiers, held for a number of reads of
    // the button state while the pointer moves and the clock runs.
    void gesture() {
        // Skipped when no editor window exists: after a close, after an open with no parent, or
        // once the window has died.
        if (window == nullptr || !headless::isWindowAlive(window)) {
            return;
        }
        // Reaches about 20 pixels past each edge of the 411 by 256 editor.
        const Point where(data.ConsumeIntegralInRange<std::int32_t>(-20, 430),
                          data.ConsumeIntegralInRange<std::int32_t>(-20, 275));
        static const std::int32_t buttons[] = {1, 2, 4};
        const std::int32_t button = buttons[data.ConsumeIntegralInRange<int>(0, 2)];
        const int polls = data.ConsumeIntegralInRange<int>(1, 40);
        const int dx = data.ConsumeIntegralInRange<int>(-30, 30);
        const int dy = data.ConsumeIntegralInRange<int>(-30, 30);
        const auto ticksPerPoll = data.ConsumeIntegralInRange<std::uint32_t>(0, 200);
        headless::InputState& input = headless::input();
        input.shift = data.ConsumeBool();
        input.control = data.ConsumeBool();
        input.alt = data.ConsumeBool();
        // Swapped buttons one time in eight.
        input.buttonsSwapped = data.ConsumeIntegralInRange<int>(0, 7) == 0;
        fuzz::trace("press %d at (%d, %d), %d polls, drag (%d, %d), %u ms per poll, modifiers %d%d%d%s", button,
                    where.h, where.v, polls, dx, dy, ticksPerPoll, input.shift, input.control, input.alt,
                    input.buttonsSwapped ? ", buttons swapped" : "");
        // A snapshot of the log, so only the edits begun and ended during this gesture are
        // compared.
        const fuzz::HostLog before = fuzz::hostLog();
        int reads = 0;
        // Runs each time the editor reads the button state: moves the pointer by (dx, dy),
        // advances the clock, and after polls reads releases every button, so the press lasts that
        // many reads.
        input.onPoll = [&input, &reads, polls, dx, dy, ticksPerPoll] {
            input.cursor.h += dx;
            input.cursor.v += dy;
            headless::clock().now += ticksPerPoll;
            if (++reads >= polls) {
                input.left = input.middle = input.right = false;
            }
        };
        headless::pressButton(window, where, button);
        // Cleared before input is reset, because the callback holds references to input and to the
        // local reads, which would dangle after this method returns.
        input.onPoll = nullptr;
        input = headless::InputState();
        headless::paintPending();
        const fuzz::HostLog& after = fuzz::hostLog();
        check(after.beginEdits - before.beginEdits == after.endEdits - before.endEdits,
              "an edit began without ending (or the other way round)", after.beginEdits, after.endEdits);
    }

    // The host's automation thread sets a parameter while the editor is up.
    void parameterFromAnotherThread() {
        // consumeIndex may give an index out of range, and the value may be any float. The thread
        // is joined at once, so the call runs on another thread but never overlaps the fuzzer's
        // own calls.
        const std::int32_t index = fuzz::consumeIndex(data);
        const float value = fuzz::consumeNastyFloat(data);
        fuzz::trace("setParameter %d %g (other thread)", index, value);
        AEffect* effect = record;
        std::thread([effect, index, value] { effect->setParameter(effect, index, value); }).join();
    }

    // The audio thread processes a block: frames and meter reports arrive.
    void audioFromAnotherThread() {
        // The buffers hold one spare sample. The sine advances 0.001 to 3.0 radians per sample,
        // the right channel is its negation, and the block is processed in place before the join.
        const std::int32_t frames = data.ConsumeIntegralInRange<std::int32_t>(0, 8192);
        const float amplitude = fuzz::consumeNastyFloat(data);
        const double step = data.ConsumeIntegralInRange<int>(1, 3000) * 0.001;
        fuzz::trace("process %d frames, amplitude %g (other thread)", frames, amplitude);
        AEffect* effect = record;
        std::thread([effect, frames, amplitude, step] {
            std::vector<float> left(static_cast<std::size_t>(frames) + 1), right(left.size());
            for (std::int32_t n = 0; n < frames; ++n) {
                left[n] = static_cast<float>(static_cast<double>(amplitude) * std::sin(step * n));
                right[n] = -left[n];
            }
            float* io[2] = {left.data(), right.data()};
            effect->processReplacing(effect, io, io, frames);
        }).join();
    }

    FuzzedDataProvider& data;
    std::int32_t views = 0;
    std::int32_t bitmaps = 0;
    WindowHandle parents[2] = {};
    WindowHandle window = nullptr;
    AEffect* record = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    Session session(data);
    session.run();
    return 0;
}
