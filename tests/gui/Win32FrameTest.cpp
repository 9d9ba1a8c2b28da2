// Proves the Win32 side of the frame under wine: one window class for two
// frames, the OLE drop target with text, file lists and shortcuts, the OLE
// bracket on a thread in the other apartment mode, a synthesised click on a
// switch reaching the control's tracking, and a tap (press and release sent
// before the window thread looks) still clicking, with the modifiers of the
// press.
#include <gtest/gtest.h>

#include <ole2.h>
#include <shlobj.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gui/Bitmap.h"
#include "gui/Frame.h"
#include "gui/FrameEditor.h"
#include "gui/ToggleButton.h"
#include "gui/VerticalSlider.h"
#include "gui/platform/win32/DropTarget.h"
#include "support/TestSurface.h"

namespace {

// Keeps the tags passed to beginEdit and endEdit in call order, so a test can check that a tracked
// edit was opened and closed for the right control. pumpIdle only sleeps 2 ms, so any wait that
// pumps it gives up the thread instead of spinning.
struct RecordingEditor : FrameEditor {
    std::vector<int> begun, ended;
    void pumpIdle() override { Sleep(2); }
    void beginEdit(std::int32_t tag) override { begun.push_back(tag); }
    void endEdit(std::int32_t tag) override { ended.push_back(tag); }
};

// Takes every drop and keeps what it got.
class DropProbe : public View {
  public:
    DropProbe() : View(Rect(0, 0, 100, 100)) {}
    // Type 0 treats items as count C strings holding file names. Any other type reads only
    // items[0] as the text and keeps count as it came. Both results are cleared first, so only the
    // last drop is kept. It returns true so every drop is accepted.
    bool onDrop(void** items, std::int32_t count, std::int32_t type, Point&) override {
        lastCount = count;
        lastType = type;
        names.clear();
        text.clear();
        if (type == 0) {
            for (std::int32_t i = 0; i < count; ++i) {
                names.emplace_back(static_cast<const char*>(items[i]));
            }
        } else {
            text = static_cast<const char*>(items[0]);
        }
        return true;
    }
    std::int32_t lastCount = -1, lastType = -1;
    std::vector<std::string> names;
    std::string text;
};

// A data object offering one global-memory block in one clipboard format.
class BlockData : public IDataObject {
  public:
    // Takes ownership of block and frees it in the destructor. The reference count starts at 1 for
    // the object on the test's stack.
    BlockData(CLIPFORMAT format, HGLOBAL block) : format(format), block(block) {}
    ~BlockData() { GlobalFree(block); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDataObject)) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++count; }
    ULONG STDMETHODCALLTYPE Release() override { return --count; } // lives on the test's stack
    // Each call hands out a fresh copy of the block, so the receiver may free its medium while
    // this object keeps the original for later calls. pUnkForRelease is null, so ReleaseStgMedium
    // frees the copy with GlobalFree.
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* wanted, STGMEDIUM* medium) override {
        if (QueryGetData(wanted) != S_OK) {
            return DV_E_FORMATETC;
        }
        // A copy the receiver frees with ReleaseStgMedium.
        SIZE_T size = GlobalSize(block);
        HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
        std::memcpy(GlobalLock(copy), GlobalLock(block), size);
        GlobalUnlock(copy);
        GlobalUnlock(block);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = copy;
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    // Only the exact clipboard format, with HGLOBAL among the allowed media and the content
    // aspect, is accepted. For example, the CF_BITMAP object below fails a CF_TEXT or CF_HDROP
    // request, so the target finds neither text nor files.
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* wanted) override {
        return wanted->cfFormat == format && (wanted->tymed & TYMED_HGLOBAL) != 0 &&
                       wanted->dwAspect == DVASPECT_CONTENT
                   ? S_OK
                   : DV_E_FORMATETC;
    }
    // The out parameter's target device is cleared even though the call reports no support, so a
    // caller never reads an unset pointer.
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

  private:
    CLIPFORMAT format;
    HGLOBAL block;
    ULONG count = 1;
};

// size is the block's size, not the text's length. It must exceed strlen(text). The block is
// zero-filled, so everything after the terminator is nul. "dropped words" in 64 bytes gives a
// block of at least 64 bytes, and the text test checks for that size.
HGLOBAL textBlock(const char* text, SIZE_T size) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    std::strcpy(static_cast<char*>(GlobalLock(block)), text);
    GlobalUnlock(block);
    return block;
}

// A dropped-file list in the shell's format: DROPFILES and a double-nul list.
HGLOBAL fileList(const std::vector<std::string>& names) {
    // The header, each name with its nul, and one more nul that ends the list. For example, names
    // "a" and "bc" need sizeof(DROPFILES) + 2 + 3 + 1 bytes. GMEM_ZEROINIT writes that last nul
    // and clears the header's other fields.
    SIZE_T size = sizeof(DROPFILES) + 1;
    for (const auto& name : names) {
        size += name.size() + 1;
    }
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    auto* header = static_cast<DROPFILES*>(GlobalLock(block));
    // pFiles is the offset of the first name from the start of the block, directly after the
    // header. fWide FALSE marks the names as ANSI.
    header->pFiles = sizeof(DROPFILES);
    header->fWide = FALSE;
    char* out = reinterpret_cast<char*>(header + 1);
    for (const auto& name : names) {
        std::memcpy(out, name.c_str(), name.size() + 1);
        out += name.size() + 1;
    }
    GlobalUnlock(block);
    return block;
}

std::string tempDirectory() {
    char path[MAX_PATH];
    // GetTempPathA ends the path with a backslash, so callers append file names directly.
    GetTempPathA(MAX_PATH, path);
    return path;
}

std::string longPath(const std::string& path) {
    char buffer[MAX_PATH];
    // Turns short 8.3 names into long ones, so a resolved shortcut target compares equal to the
    // file as it was created. When the call fails or the result does not fit, the input is
    // returned unchanged.
    DWORD length = GetLongPathNameA(path.c_str(), buffer, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::string(buffer) : path;
}

class Win32Frame : public ::testing::Test {
  protected:
    // OLE is initialised before any window or frame exists. TearDown undoes this in reverse: the
    // frame goes before its host window, and OLE goes last. The host sits at screen 40, 40, so a
    // frame point maps to the screen by adding 40, as the SetCursorPos calls do.
    void SetUp() override {
        OleInitialize(nullptr);
        host = createHostWindow(Rect(40, 40, 340, 240));
    }
    void TearDown() override {
        delete frame;
        destroyHostWindow(host);
        OleUninitialize();
    }
    WindowHandle host = nullptr;
    RecordingEditor editor;
    Frame* frame = nullptr;
};

// The class name is "Plugin" followed by the module handle as eight hex digits. The use count
// reaches 2 with two frames. The class stays registered after the first frame is deleted and is
// unregistered when the count returns to 0.
TEST_F(Win32Frame, TwoFramesRegisterTheWindowClassOnce) {
    frame = new Frame(Rect(0, 0, 50, 50), host, &editor);
    const std::string name = Frame::getWindowClassName();
    // 24 bytes holds "Plugin", eight hex digits and the nul.
    char expected[24];
    std::snprintf(expected, sizeof expected, "Plugin%08x",
                  unsigned(reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr))));
    EXPECT_EQ(name, expected);
    Frame* second = new Frame(Rect(0, 0, 50, 50), host, &editor);
    EXPECT_EQ(Frame::getWindowClassUseCount(), 2);
    WNDCLASSA info;
    char title[16] = {};
    GetWindowTextA(reinterpret_cast<HWND>(second->getWindow()), title, sizeof title);
    EXPECT_STREQ(title, "Window");
    EXPECT_EQ(GetParent(reinterpret_cast<HWND>(second->getWindow())), reinterpret_cast<HWND>(host));
    delete frame;
    frame = nullptr;
    EXPECT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), name.c_str(), &info));
    delete second;
    EXPECT_EQ(Frame::getWindowClassUseCount(), 0);
    EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), name.c_str(), &info));
}

// The host window is destroyed behind the frame's back. The frame must then report itself closed
// with no parent, and updateAll on it must still return.
TEST_F(Win32Frame, DestroyingTheHostWindowClosesTheFrame) {
    frame = new Frame(Rect(0, 0, 50, 50), host, &editor);
    DestroyWindow(reinterpret_cast<HWND>(host));
    EXPECT_FALSE(frame->isWindowOpen());
    EXPECT_EQ(frame->getParentWindow(), nullptr);
    frame->updateAll();
}

TEST_F(Win32Frame, DroppedTextArrivesAsOneBlock) {
    frame = new Frame(Rect(0, 0, 100, 100), host, &editor);
    auto* probe = new DropProbe;
    frame->addView(probe);
    // Screen 50, 50 is frame point 10, 10, inside the probe's 100 by 100 rectangle.
    SetCursorPos(40 + 10, 40 + 10);
    DropTarget* target = new DropTarget(frame);
    target->AddRef();
    BlockData data(CF_TEXT, textBlock("dropped words", 64));
    DWORD effect = 0;
    POINTL point = {50, 50};
    // With MK_CONTROL in the key state the target offers a copy. With no modifiers, as in
    // DragOver, it offers a move.
    EXPECT_EQ(target->DragEnter(&data, MK_CONTROL, point, &effect), S_OK);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_COPY));
    target->DragOver(0, point, &effect);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_MOVE));
    EXPECT_EQ(target->Drop(&data, 0, point, &effect), S_OK);
    EXPECT_EQ(probe->lastType, 1);
    // GlobalSize may round the 64 bytes up, hence at least rather than equal.
    EXPECT_GE(probe->lastCount, 64); // the block's size, not the text's length
    EXPECT_EQ(probe->text, "dropped words");

    // A format the target does not take leaves the effect at none.
    BlockData neither(CF_BITMAP, textBlock("x", 8));
    target->DragEnter(&neither, MK_CONTROL, point, &effect);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE));
    // Balances the AddRef made after construction.
    target->Release();
}

TEST_F(Win32Frame, DroppedFilesResolveShortcutsAndSkipNamesThatDoNotFit) {
    frame = new Frame(Rect(0, 0, 100, 100), host, &editor);
    auto* probe = new DropProbe;
    frame->addView(probe);
    SetCursorPos(40 + 10, 40 + 10);

    const std::string directory = tempDirectory();
    const std::string plain = directory + "orvanta plain file.txt";
    const std::string targetFile = directory + "orvanta shortcut target.wav";
    // The upper-case ".LNK" makes the resolved drop prove that the shortcut's extension is matched
    // regardless of case.
    const std::string shortcut = directory + "Orvanta Link.LNK";
    for (const std::string& file : {plain, targetFile}) {
        HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        CloseHandle(h);
    }
    {
        IShellLinkA* link = nullptr;
        ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                               reinterpret_cast<void**>(&link))));
        link->SetPath(targetFile.c_str());
        IPersistFile* file = nullptr;
        ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
        WCHAR wide[MAX_PATH];
        MultiByteToWideChar(CP_ACP, 0, shortcut.c_str(), -1, wide, MAX_PATH);
        ASSERT_TRUE(SUCCEEDED(file->Save(wide, TRUE)));
        file->Release();
        link->Release();
    }

    DropTarget* target = new DropTarget(frame);
    target->AddRef();
    // The middle name is 1504 characters long and is expected to be skipped. So only two names
    // arrive: the plain file first, then the shortcut's target in the shortcut's place.
    BlockData data(CF_HDROP, fileList({plain, std::string(1500, 'x') + ".txt", shortcut}));
    DWORD effect = 0;
    POINTL point = {50, 50};
    target->DragEnter(&data, 0, point, &effect);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_MOVE));
    target->Drop(&data, 0, point, &effect);
    EXPECT_EQ(probe->lastType, 0);
    ASSERT_EQ(probe->lastCount, 2);
    EXPECT_EQ(probe->names[0], plain);
    EXPECT_NE(probe->names[1], shortcut);
    // Both sides go through longPath because the resolved target may come back in short form.
    EXPECT_EQ(longPath(probe->names[1]), longPath(targetFile));
    target->Release();

    // A name without the extension is left alone; so is one that cannot be loaded.
    char name[DropTarget::nameCapacity] = "C:\\missing\\gone.lnk";
    EXPECT_TRUE(DropTarget::resolveShortcut(name, sizeof name));
    EXPECT_STREQ(name, "C:\\missing\\gone.lnk");
    DeleteFileA(plain.c_str());
    DeleteFileA(targetFile.c_str());
    DeleteFileA(shortcut.c_str());
}

TEST(Win32Ole, AFailedInitialiseIsNotShutDown) {
    // A host thread in the multithreaded apartment: the frame's initialise
    // fails there, and a shut-down would take the host's apartment with it.
    HRESULT after = E_FAIL;
    std::thread thread([&] {
        // The thread joins the multithreaded apartment first. OleInitialize needs a
        // single-threaded apartment, so the frame's call on this thread fails.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        struct : FrameEditor {
            void pumpIdle() override {}
            void beginEdit(std::int32_t) override {}
            void endEdit(std::int32_t) override {}
        } editor;
        // A frame with no host window, created and deleted at once, so its whole OLE bracket runs
        // on this thread.
        delete new Frame(Rect(0, 0, 10, 10), nullptr, &editor);
        // Two successful initialisations, the first and this one, are balanced by the two
        // CoUninitialize calls below.
        after = CoInitializeEx(nullptr, COINIT_MULTITHREADED); // S_FALSE: still initialised
        CoUninitialize();
        CoUninitialize();
    });
    thread.join();
    EXPECT_EQ(after, S_FALSE);
}

TEST_F(Win32Frame, ASynthesisedClickTogglesTheSwitch) {
    frame = new Frame(Rect(0, 0, 100, 60), host, &editor);
    Bitmap* image = new Bitmap(10101);
    // Tag 4 is the value the edit bracket is expected to report. Cursor 60, 54 is frame point 20,
    // 14, inside the button's 10, 10 to 58, 18 rectangle.
    auto* button = new ToggleButton(Rect(10, 10, 58, 18), nullptr, 4, 8, image);
    image->dropReference();
    frame->addView(button);
    // Pending messages are handled before and after the cursor move, so the window is shown and
    // the move is delivered before the press.
    processPendingMessages();
    SetCursorPos(40 + 20, 40 + 14);
    processPendingMessages();

    // The input comes from another thread, which reads the key state after
    // each event so that the window thread's polling sees it (a wine quirk).
    std::atomic<bool> done{false};
    std::thread clicker([&] {
        INPUT input = {};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        SendInput(1, &input, sizeof input);
        GetAsyncKeyState(VK_LBUTTON);
        Sleep(300);
        input.mi.dwFlags = MOUSEEVENTF_LEFTUP;
        SendInput(1, &input, sizeof input);
        GetAsyncKeyState(VK_LBUTTON);
        done = true;
    });
    DWORD start = GetTickCount();
    // Keeps the window thread handling messages for up to 5000 ms while the clicker holds the
    // button for 300 ms.
    while (!done && GetTickCount() - start < 5000) {
        processPendingMessages();
    }
    clicker.join();
    processPendingMessages();
    // One click takes the switch from 0 to 1.
    EXPECT_EQ(button->getValue(), 1.0f);
    // Held for 300 ms: the switch tracked the drag inside an edit bracket.
    EXPECT_EQ(editor.begun, std::vector<int>{4});
    EXPECT_EQ(editor.ended, std::vector<int>{4});
}

// Input sent in one go before the window thread handles any of it, as a
// laptop's tap-to-click arrives: the button is up again when the press is
// handled.
void sendAtOnce(std::vector<INPUT> inputs) {
    // All inputs go in one SendInput call, so they are queued together before the window thread
    // reads any of them.
    SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
    GetAsyncKeyState(VK_LBUTTON); // the sending thread's key state is current from here (a wine quirk)
}

INPUT mouseInput(DWORD flags) {
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    return input;
}

// A virtual-key event: flags 0 for a press, KEYEVENTF_KEYUP for a release.
INPUT keyInput(WORD key, bool down) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    return input;
}

TEST_F(Win32Frame, ATapHandledAfterItsReleaseStillClicks) {
    frame = new Frame(Rect(0, 0, 100, 60), host, &editor);
    Bitmap* image = new Bitmap(10101);
    auto* button = new ToggleButton(Rect(10, 10, 58, 18), nullptr, 4, 8, image);
    image->dropReference();
    frame->addView(button);
    // Tag 1. The starting value of 0.9 makes the control-click's reset to 0.5 visible. Cursor 60,
    // 78 is frame point 20, 38, inside the slider.
    auto* slider = new VerticalSlider(Rect(10, 30, 58, 46), nullptr, 1, 30, 34, nullptr, nullptr, Point(), 64);
    slider->setValue(0.9f);
    frame->addView(slider);
    processPendingMessages();

    SetCursorPos(40 + 20, 40 + 14);
    processPendingMessages();
    sendAtOnce({mouseInput(MOUSEEVENTF_LEFTDOWN), mouseInput(MOUSEEVENTF_LEFTUP)});
    processPendingMessages();
    EXPECT_EQ(button->getValue(), 1.0f);
    EXPECT_TRUE(editor.begun.empty()); // a click, not a tracked edit

    // Control-click on the slider, Control let go with the button.
    SetCursorPos(40 + 20, 40 + 38);
    processPendingMessages();
    sendAtOnce({keyInput(VK_CONTROL, true), mouseInput(MOUSEEVENTF_LEFTDOWN), mouseInput(MOUSEEVENTF_LEFTUP),
                keyInput(VK_CONTROL, false)});
    processPendingMessages();
    // The reset happens even though Control is up again before the press is handled, so the
    // modifiers come from the press itself.
    EXPECT_EQ(slider->getValue(), 0.5f);
    EXPECT_TRUE(editor.begun.empty());
}

} // namespace
