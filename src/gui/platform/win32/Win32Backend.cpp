// The Win32 backend, both contracts: GDI (and msimg32's colour-keyed blit)
// for the surface, USER for the window and input, OLE for drag and drop.
// windowProcedure is the one place where window messages become toolkit calls.
#if !defined(ORVANTA_GUI_BACKEND_WIN32) || !defined(_WIN32)
#error "the win32 backend is built only for Windows with ORVANTA_GUI_BACKEND win32"
#endif

#include <ole2.h>
#include <windows.h>

#include <algorithm>
#include <atomic>

#include "gui/Frame.h"
#include "gui/Platform.h"
#include "gui/platform/Surface.h"
#include "gui/platform/WindowSystem.h"
#include "gui/platform/win32/DropTarget.h"

namespace {

// Written by setModuleHandle with release ordering and read with acquire, so a thread that sees
// the handle also sees what was written before it; null until set.
std::atomic<void*> module{nullptr};

HDC dc(DeviceHandle device) { return reinterpret_cast<HDC>(device); }
HWND hwnd(WindowHandle window) { return reinterpret_cast<HWND>(window); }
HINSTANCE instance() { return static_cast<HINSTANCE>(platform::moduleHandle()); }

template <typename Handle> Handle* handle(HGDIOBJ object) { return reinterpret_cast<Handle*>(object); }

// Null until createChildWindow or setWindowFrame stores a frame, so messages that arrive earlier
// go to default processing.
Frame* frameOf(HWND window) { return reinterpret_cast<Frame*>(GetWindowLongPtrA(window, GWLP_USERDATA)); }

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Frame* frame = frameOf(window);
    switch (message) {
    // The frame is told first, and DefWindowProcA then still runs for this message.
    case WM_DESTROY:
        if (frame != nullptr) {
            frame->platformWindowDestroyed();
        }
        break;
    case WM_PAINT: {
        RECT update;
        // GetUpdateRect returns false for an empty update region; default processing then
        // validates the window, so the WM_PAINT is not sent again.
        if (frame != nullptr && GetUpdateRect(window, &update, FALSE)) {
            PAINTSTRUCT paint;
            HDC device = BeginPaint(window, &paint);
            // The paint rectangle is the update area as BeginPaint reports it, in client
            // coordinates, with right and bottom exclusive.
            frame->platformPaint(
                reinterpret_cast<DeviceHandle>(device),
                Rect(paint.rcPaint.left, paint.rcPaint.top, paint.rcPaint.right, paint.rcPaint.bottom));
            EndPaint(window, &paint);
            return 0;
        }
        break;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        if (frame != nullptr) {
            // Both halves unsigned, as the message packs them. The buttons
            // are the logical ones (the swap applied) as the message saw
            // them; Alt is not in the message, so its state as of the message.
            using namespace platform;
            std::int32_t buttons = 0;
            buttons |= (wParam & MK_LBUTTON) != 0 ? pressPrimary : 0;
            buttons |= (wParam & MK_MBUTTON) != 0 ? pressMiddle : 0;
            buttons |= (wParam & MK_RBUTTON) != 0 ? pressSecondary : 0;
            buttons |= (wParam & MK_SHIFT) != 0 ? pressShift : 0;
            buttons |= (wParam & MK_CONTROL) != 0 ? pressControl : 0;
            buttons |= GetKeyState(VK_MENU) < 0 ? pressAlt : 0;
            // A point at x -1 during a captured drag arrives here as 65535, because LOWORD is not
            // sign-extended.
            frame->platformButtonDown(Point(LOWORD(lParam), HIWORD(lParam)), buttons);
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

using TransparentBltFunction = BOOL(WINAPI*)(HDC, int, int, int, int, HDC, int, int, int, int, UINT);

// True when the version query succeeds and reports the NT family, the only
// one whose msimg32 has a TransparentBlt worth using.
bool isNtFamily() {
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExA(&version)) {
        return false;
    }
#pragma GCC diagnostic pop
    // dwPlatformId is 2 for the NT family, and 0 or 1 for the older Win32 platforms.
    return version.dwPlatformId > 1;
}

// msimg32's colour-keyed blit, looked up on first use (by whichever GUI
// thread draws first; the initialisation is thread-safe) and constant from
// then on. The library stays loaded as long as the process: an entry point
// taken from it may be called by any editor at any time, and freeing it from
// the module's own unload would run under the loader lock.
TransparentBltFunction transparentBlt() {
    // Null when the library does not load, the system is not NT, or the export is missing; that
    // null is then kept for the rest of the process.
    static const TransparentBltFunction entry = []() -> TransparentBltFunction {
        HMODULE library = LoadLibraryA("msimg32.dll");
        if (library == nullptr || !isNtFamily()) {
            return nullptr;
        }
        return reinterpret_cast<TransparentBltFunction>(
            reinterpret_cast<void*>(GetProcAddress(library, "TransparentBlt")));
    }();
    return entry;
}

} // namespace

namespace platform {

// Milliseconds since the system started; the value wraps to 0 after about 49.7 days.
std::uint32_t tickCount() { return GetTickCount(); }

void sleepMs(std::uint32_t milliseconds) { Sleep(milliseconds); }

// Dispatches one WM_PAINT for any window of this thread, so a caller can drive painting without
// the host's loop; returns false when none is pending.
bool dispatchOnePaintMessage() {
    MSG message;
    if (!PeekMessageA(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) {
        return false;
    }
    DispatchMessageA(&message);
    return true;
}

// The host's message loop delivers the window's messages.
void dispatchPendingEvents() {}

// Also succeeds when OLE is already initialised on this thread; each success needs one matching
// oleUninitialize.
bool oleInitialize() { return SUCCEEDED(OleInitialize(nullptr)); }

void oleUninitialize() { OleUninitialize(); }

// A null source gives a device compatible with the screen; the new device holds a 1x1 monochrome
// bitmap.
DeviceHandle createCompatibleDevice(DeviceHandle source) {
    return reinterpret_cast<DeviceHandle>(CreateCompatibleDC(dc(source)));
}

void deleteDevice(DeviceHandle device) { DeleteDC(dc(device)); }

PenHandle currentPen(DeviceHandle device) { return handle<PlatformPen>(GetCurrentObject(dc(device), OBJ_PEN)); }
BrushHandle currentBrush(DeviceHandle device) { return handle<PlatformBrush>(GetCurrentObject(dc(device), OBJ_BRUSH)); }
FontHandle currentFont(DeviceHandle device) { return handle<PlatformFont>(GetCurrentObject(dc(device), OBJ_FONT)); }

// SelectObject returns the object that was selected before, which the caller selects back before
// deleting its own.
PenHandle selectPen(DeviceHandle device, PenHandle pen) {
    return handle<PlatformPen>(SelectObject(dc(device), reinterpret_cast<HGDIOBJ>(pen)));
}
BrushHandle selectBrush(DeviceHandle device, BrushHandle brush) {
    return handle<PlatformBrush>(SelectObject(dc(device), reinterpret_cast<HGDIOBJ>(brush)));
}
FontHandle selectFont(DeviceHandle device, FontHandle font) {
    return handle<PlatformFont>(SelectObject(dc(device), reinterpret_cast<HGDIOBJ>(font)));
}
// Gives null for devices that cannot hold a bitmap, such as window devices, and for a bitmap
// already selected into another device.
ImageHandle selectImage(DeviceHandle device, ImageHandle image) {
    return handle<PlatformImage>(SelectObject(dc(device), reinterpret_cast<HGDIOBJ>(image)));
}

void setOpaqueBackground(DeviceHandle device, bool opaque) { SetBkMode(dc(device), opaque ? OPAQUE : TRANSPARENT); }

// Returns the previous colour, or CLR_INVALID on failure.
std::uint32_t setBackgroundColour(DeviceHandle device, std::uint32_t colour) { return SetBkColor(dc(device), colour); }

std::uint32_t setTextColour(DeviceHandle device, std::uint32_t colour) { return SetTextColor(dc(device), colour); }

PenHandle createPen(PenStyle style, std::int32_t width, std::uint32_t colour) {
    // Only dot and solid are told apart; any other style draws solid.
    return handle<PlatformPen>(CreatePen(style == PenStyle::dot ? PS_DOT : PS_SOLID, width, colour));
}

PenHandle nullPen() { return handle<PlatformPen>(GetStockObject(NULL_PEN)); }

BrushHandle createSolidBrush(std::uint32_t colour) { return handle<PlatformBrush>(CreateSolidBrush(colour)); }

// A negative height selects by character height and a positive one by cell height, so -12 asks for
// 12 units of character height; a width of 0 lets GDI match the aspect ratio.
FontHandle createFont(const FontDescription& d) {
    DWORD pitchAndFamily = d.decorative ? (DEFAULT_PITCH | FF_DECORATIVE) : (VARIABLE_PITCH | FF_SWISS);
    return handle<PlatformFont>(CreateFontA(d.height, 0, 0, 0, d.weight, d.italic, d.underline, FALSE, ANSI_CHARSET,
                                            OUT_STRING_PRECIS, CLIP_STROKE_PRECIS, DEFAULT_QUALITY, pitchAndFamily,
                                            d.face));
}

void deletePen(PenHandle pen) { DeleteObject(reinterpret_cast<HGDIOBJ>(pen)); }
void deleteBrush(BrushHandle brush) { DeleteObject(reinterpret_cast<HGDIOBJ>(brush)); }
void deleteFont(FontHandle font) { DeleteObject(reinterpret_cast<HGDIOBJ>(font)); }

void moveTo(DeviceHandle device, std::int32_t x, std::int32_t y) { MoveToEx(dc(device), x, y, nullptr); }

void lineTo(DeviceHandle device, std::int32_t x, std::int32_t y) { LineTo(dc(device), x, y); }

void fillRect(DeviceHandle device, const Rect& area, BrushHandle brush) {
    RECT r = {area.left, area.top, area.right, area.bottom};
    FillRect(dc(device), &r, reinterpret_cast<HBRUSH>(brush));
}

void drawText(DeviceHandle device, const char* text, const Rect& area, std::int32_t alignment) {
    RECT r = {area.left, area.top, area.right, area.bottom};
    UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    // An alignment of 1 centres, 2 aligns right and any other value aligns left; DT_NOPREFIX shows
    // & literally instead of underlining the next character.
    format |= alignment == 1 ? DT_CENTER : alignment == 2 ? DT_RIGHT : DT_LEFT;
    DrawTextA(dc(device), text, -1, &r, format);
}

bool keyedBlit(DeviceHandle destination, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
               DeviceHandle source, std::int32_t sourceX, std::int32_t sourceY, std::uint32_t keyColour) {
    // The source width and height are passed equal to the destination's, so the block is never
    // stretched; the result is false only when no entry is available.
    TransparentBltFunction entry = transparentBlt();
    if (entry == nullptr) {
        return false;
    }
    entry(dc(destination), x, y, width, height, dc(source), sourceX, sourceY, width, height, keyColour);
    return true;
}

void blit(DeviceHandle destination, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
          DeviceHandle source, std::int32_t sourceX, std::int32_t sourceY, RasterOp op) {
    // A memory source is cut to its bitmap, so that nothing outside it is
    // read whatever the GDI implementation does with such blocks.
    BITMAP info;
    // Only a memory device has a bitmap to cut to; a window source passes through unchanged.
    HGDIOBJ selected = GetCurrentObject(dc(source), OBJ_BITMAP);
    if (GetObjectType(dc(source)) == OBJ_MEMDC && selected != nullptr &&
        GetObjectA(selected, sizeof info, &info) == sizeof info) {
        // Negative source offsets shift the destination and shrink the block: x 10, width 20,
        // sourceX -3 becomes x 13, width 17, sourceX 0, and with a 12-pixel-wide bitmap the next
        // step cuts the width to 12.
        if (sourceX < 0) {
            x -= sourceX;
            width += sourceX;
            sourceX = 0;
        }
        if (sourceY < 0) {
            y -= sourceY;
            height += sourceY;
            sourceY = 0;
        }
        width = std::min<std::int32_t>(width, info.bmWidth - sourceX);
        height = std::min<std::int32_t>(height, info.bmHeight - sourceY);
    }
    // A block that was given empty or was cut to nothing draws nothing.
    if (width <= 0 || height <= 0) {
        return;
    }
    // copy and xorSource map directly; every other op ANDs the source into the destination.
    DWORD rop = op == RasterOp::copy ? SRCCOPY : op == RasterOp::xorSource ? SRCINVERT : SRCAND;
    BitBlt(dc(destination), x, y, width, height, dc(source), sourceX, sourceY, rop);
}

ImageHandle createCompatibleImage(DeviceHandle device, std::int32_t width, std::int32_t height) {
    // An image compatible with a fresh memory device is monochrome; with no device the screen is
    // used, which gives a colour image.
    if (device != nullptr) {
        return handle<PlatformImage>(CreateCompatibleBitmap(dc(device), width, height));
    }
    HDC screen = GetDC(nullptr);
    HBITMAP image = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    return handle<PlatformImage>(image);
}

ImageHandle createMonochromeImage(std::int32_t width, std::int32_t height) {
    // One plane at one bit per pixel; the contents are undefined until drawn.
    return handle<PlatformImage>(CreateBitmap(width, height, 1, 1, nullptr));
}

ImageHandle loadImageResource(std::int32_t id) {
    // Loaded from the resources of moduleHandle(), so once setModuleHandle has been called, a
    // plug-in's images come from its own module.
    return handle<PlatformImage>(LoadBitmapA(instance(), MAKEINTRESOURCEA(id)));
}

bool imageSize(ImageHandle image, std::int32_t& width, std::int32_t& height) {
    BITMAP info;
    // GetObjectA returns the number of bytes written, so a handle that is not a bitmap fails this
    // check.
    if (image == nullptr || GetObjectA(reinterpret_cast<HGDIOBJ>(image), sizeof info, &info) != sizeof info) {
        return false;
    }
    width = info.bmWidth;
    height = info.bmHeight;
    return true;
}

void deleteImage(ImageHandle image) { DeleteObject(reinterpret_cast<HGDIOBJ>(image)); }

std::uint32_t asyncKeyState() {
    // Mouse buttons as the hardware reports them: the swap is applied by the caller.
    std::uint32_t bits = 0;
    bits |= GetAsyncKeyState(VK_LBUTTON) < 0 ? std::uint32_t(physicalLeft) : 0u;
    bits |= GetAsyncKeyState(VK_MBUTTON) < 0 ? std::uint32_t(physicalMiddle) : 0u;
    bits |= GetAsyncKeyState(VK_RBUTTON) < 0 ? std::uint32_t(physicalRight) : 0u;
    bits |= GetAsyncKeyState(VK_SHIFT) < 0 ? std::uint32_t(keyShift) : 0u;
    bits |= GetAsyncKeyState(VK_CONTROL) < 0 ? std::uint32_t(keyControl) : 0u;
    bits |= GetAsyncKeyState(VK_MENU) < 0 ? std::uint32_t(keyAlt) : 0u;
    return bits;
}

bool mouseButtonsSwapped() { return GetSystemMetrics(SM_SWAPBUTTON) != 0; }

Point cursorScreenPosition() {
    POINT p = {0, 0};
    GetCursorPos(&p);
    return Point(p.x, p.y);
}

void setCursorScreenPosition(const Point& position) { SetCursorPos(position.h, position.v); }

// ShowCursor moves a display count and the cursor is hidden while that count is negative, so calls
// must pair up.
void showCursor(bool show) { ShowCursor(show ? TRUE : FALSE); }

void setModuleHandle(void* handle) { module.store(handle, std::memory_order_release); }

// Test programs link the toolkit directly and carry their images in their
// own resources: without a plug-in module the program's module stands in.
void* moduleHandle() {
    void* handle = module.load(std::memory_order_acquire);
    return handle != nullptr ? handle : GetModuleHandleA(nullptr);
}

bool registerWindowClass(const char* className) {
    WNDCLASSA windowClass = {};
    // CS_GLOBALCLASS lets any module in the process create windows of this class; COLOR_BTNFACE +
    // 1 is how a system colour is given as a class brush.
    windowClass.style = CS_GLOBALCLASS;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance();
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = className;
    // Fails for a name that is already registered.
    return RegisterClassA(&windowClass) != 0;
}

// Fails while windows of the class still exist.
void unregisterWindowClass(const char* className) { UnregisterClassA(className, instance()); }

WindowHandle createChildWindow(const char* className, const char* title, WindowHandle parent, std::int32_t width,
                               std::int32_t height, Frame* frame) {
    // The frame is stored only after creation, so messages sent during CreateWindowExA reach no
    // frame.
    HWND window = CreateWindowExA(0, className, title, WS_CHILD | WS_VISIBLE, 0, 0, width, height, hwnd(parent),
                                  nullptr, instance(), nullptr);
    if (window != nullptr) {
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(frame));
    }
    return reinterpret_cast<WindowHandle>(window);
}

void setWindowFrame(WindowHandle window, Frame* frame) {
    // Passing null detaches the frame, so later messages, WM_DESTROY included, no longer reach it.
    SetWindowLongPtrA(hwnd(window), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(frame));
}

void destroyWindow(WindowHandle window) { DestroyWindow(hwnd(window)); }

Rect windowScreenRect(WindowHandle window) {
    RECT r = {0, 0, 0, 0};
    GetWindowRect(hwnd(window), &r);
    return Rect(r.left, r.top, r.right, r.bottom);
}

// Each device must go back through releaseWindowDevice with the same window.
DeviceHandle windowDevice(WindowHandle window) { return reinterpret_cast<DeviceHandle>(GetDC(hwnd(window))); }

void releaseWindowDevice(WindowHandle window, DeviceHandle device) { ReleaseDC(hwnd(window), dc(device)); }

bool registerDropTarget(WindowHandle window, Frame* frame) {
    // On success RegisterDragDrop takes its own reference, raising the count from 0 to 1, and
    // revokeDropTarget releases it, which deletes the target. Registration fails unless OLE is
    // initialised on this thread.
    auto* target = new DropTarget(frame);
    if (FAILED(RegisterDragDrop(hwnd(window), target))) {
        delete target; // never referenced
        return false;
    }
    return true;
}

void revokeDropTarget(WindowHandle window) { RevokeDragDrop(hwnd(window)); }

} // namespace platform
