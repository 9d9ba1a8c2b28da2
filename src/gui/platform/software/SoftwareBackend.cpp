// The software backend: drawing into in-memory surfaces, and a headless
// window system whose input, clock and paint requests tests script. Its
// window procedure (deliver) is the one place where window notifications
// become toolkit calls.
#if !defined(ORVANTA_GUI_BACKEND_SOFTWARE)
#error "the software backend is built only when ORVANTA_GUI_BACKEND is software"
#endif

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gui/BitmapResources.h"
#include "gui/Frame.h"
#include "gui/Platform.h"
#include "gui/platform/Backend.h"
#include "gui/platform/software/SoftwarePlatform.h"
#include "gui/platform/software/SoftwareTypes.h"
#include "host/ModuleInstance.h"

namespace {

// Implements the platform's drawing, window, input and library calls over in-memory surfaces, with
// the clock, input and OLE state kept in function-local statics that tests script through the
// software namespace. Every window, host or child, is owned by one process-wide vector, and
// destroying it only marks it dead and empties it, so an old handle still points at a live object.
// Invalidation grows a window's pending rectangle, and paintPending drains those rectangles one
// paint at a time through deliver, which hands Frame a fresh device clipped to the rectangle.
// Devices start with the stock pen, brush and font, which the delete calls leave alone. The blend
// library is simulated by a handle that points at a flag and by a symbol lookup that returns
// functions from this file, which callTransparentBlit then calls through the keyed-blit signature.
PlatformPen stockBlackPen{platform::PenStyle::solid, 1, 0, false, true};
// The null pen has none set; nullPen hands out this one object, and its stock flag makes deletePen
// ignore it.
PlatformPen stockNullPen{platform::PenStyle::solid, 1, 0, true, true};
PlatformBrush stockWhiteBrush{0xFFFFFF, true};
// Every new device selects this font; its stock flag keeps deleteFont from freeing it when a
// caller deletes whatever it got back from selectFont.
PlatformFont stockSystemFont{FontDescription{-12, 700, false, false, false, "Arial"}, "Arial", true};

// The window class background ("button face").
constexpr std::uint32_t buttonFace = 0xF0F0F0;

// A set, so registering the same class twice returns false the second time, and createChildWindow
// refuses any class not in it.
std::set<std::string> registeredClasses;
// dispatchOnePaintMessage scans this in creation order, so when several windows are invalid the
// earliest created paints first.
std::vector<std::unique_ptr<PlatformWindow>> windows;  // kept until exit: stale handles stay harmless
bool blendLibraryAvailable = true;
// The handle is only the flag's address, used as an identity that findSymbol compares against;
// nothing reads through it as a library.
PlatformLibrary* const blendLibraryHandle = reinterpret_cast<PlatformLibrary*>(&blendLibraryAvailable);

bool colourKeyedBlit(DeviceHandle destination, std::int32_t x, std::int32_t y, std::int32_t width,
                     std::int32_t height, DeviceHandle source, std::int32_t sourceX, std::int32_t sourceY,
                     std::int32_t sourceWidth, std::int32_t sourceHeight, std::uint32_t key) {
    // keyedBlit takes a single size, so any stretch is refused: a 10 x 10 source into 10 x 10
    // draws, a 20 x 10 source into 10 x 10 returns false without drawing.
    if (destination == nullptr || source == nullptr || width != sourceWidth || height != sourceHeight) {
        return false;
    }
    software::keyedBlit(destination, x, y, width, height, source, sourceX, sourceY, key);
    return true;
}

using KeyedBlitFunction = decltype(&colourKeyedBlit);

// An empty function whose address findSymbol returns for "AlphaBlend", so the lookup succeeds;
// calling it draws nothing.
void alphaBlendStandIn() {}

// The device is heap-allocated and holds no image; callers set the image and delete the device
// themselves (deliver, releaseWindowDevice, deleteDevice).
PlatformDevice* newDevice() {
    auto* device = new PlatformDevice;
    device->pen = &stockBlackPen;
    device->brush = &stockWhiteBrush;
    device->font = &stockSystemFont;
    return device;
}

enum class Message { destroyed, paint, buttonDown };

// Window notifications to toolkit calls, as the platform's window procedure would.
void deliver(PlatformWindow* window, Message message, const Point& where = Point()) {
    // deliver forwards to the window's Frame when it has one; a window without a frame drops
    // destroyed and button notifications.
    Frame* frame = window->frame;
    switch (message) {
    case Message::destroyed:
        if (frame != nullptr) {
            frame->platformWindowDestroyed();
        }
        break;
    case Message::paint: {
        Rect area = window->invalid;
        // The region is cleared before painting, so anything platformPaint invalidates starts a
        // fresh region that the next dispatch picks up instead of being wiped.
        window->invalid = Rect();
        // The pending region is consumed even when nothing paints, so a frameless window cannot
        // keep dispatchOnePaintMessage returning true forever.
        if (frame == nullptr || area.width() <= 0 || area.height() <= 0) {
            break;
        }
        PlatformDevice* device = newDevice();
        device->image = &window->surface;
        device->window = window;
        // Drawing is limited to the invalid area: an invalid rectangle (10,10,50,30) lets only
        // that 40 x 20 block change during this paint.
        device->clip = area;
        device->hasClip = true;
        frame->platformPaint(device, area);
        // The surface belongs to the window, so only the device itself is deleted.
        delete device;
        break;
    }
    case Message::buttonDown:
        if (frame != nullptr) {
            frame->platformButtonDown(where);
        }
        break;
    }
}

void destroy(PlatformWindow* window) {
    // A second destroy of the same window returns here, since alive is already false.
    if (window == nullptr || !window->alive) {
        return;
    }
    // Children are destroyed before the parent receives its own destroyed notification.
    for (PlatformWindow* child : window->children) {
        destroy(child);
    }
    deliver(window, Message::destroyed);
    window->alive = false;
    window->invalid = Rect();
    // Releases the pixel memory while the window object itself stays in windows.
    window->surface = PlatformImage(0, 0, false);
    if (window->parent != nullptr) {
        auto& siblings = window->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
    }
    window->children.clear();
}

}  // namespace

namespace platform {

// Clock, sleep, paint pump and OLE: scripted.
std::uint32_t tickCount() { return software::clock().now; }

// The scripted clock jumps forward instead of waiting; slept accumulates the total, and onSleep
// lets a test act at each sleep.
void sleepMs(std::uint32_t milliseconds) {
    software::Clock& clock = software::clock();
    clock.now += milliseconds;
    clock.slept += milliseconds;
    if (clock.onSleep) {
        clock.onSleep(milliseconds);
    }
}

// Delivers at most one paint per call and returns whether it delivered one.
bool dispatchOnePaintMessage() {
    for (auto& window : windows) {
        if (window->alive && window->invalid.width() > 0 && window->invalid.height() > 0) {
            deliver(window.get(), Message::paint);
            return true;
        }
    }
    return false;
}

bool oleInitialize() {
    software::OleState& state = software::ole();
    // A forced failure does not count, so outstanding returns to zero after balanced successful
    // initialise and uninitialise calls.
    if (state.failInitialize) {
        return false;
    }
    ++state.outstanding;
    return true;
}

void oleUninitialize() { --software::ole().outstanding; }

DeviceHandle createCompatibleDevice(DeviceHandle) {
    PlatformDevice* device = newDevice();
    // The device owns this 1 x 1 monochrome image even after selectImage swaps in another, and
    // deleteDevice frees only this one.
    device->defaultImage = new PlatformImage(1, 1, true);
    device->image = device->defaultImage;
    return device;
}

void deleteDevice(DeviceHandle device) {
    if (device != nullptr) {
        // Window devices leave defaultImage null, which delete accepts; any selected image is not
        // freed here.
        delete device->defaultImage;
        delete device;
    }
}

PenHandle currentPen(DeviceHandle device) { return device->pen; }
BrushHandle currentBrush(DeviceHandle device) { return device->brush; }
FontHandle currentFont(DeviceHandle device) { return device->font; }

PenHandle selectPen(DeviceHandle device, PenHandle pen) {
    PenHandle previous = device->pen;
    // Passing null leaves the selection unchanged and only returns the current pen; selectBrush
    // and selectFont behave the same way.
    if (pen != nullptr) {
        device->pen = pen;
    }
    return previous;
}

BrushHandle selectBrush(DeviceHandle device, BrushHandle brush) {
    BrushHandle previous = device->brush;
    if (brush != nullptr) {
        device->brush = brush;
    }
    return previous;
}

FontHandle selectFont(DeviceHandle device, FontHandle font) {
    FontHandle previous = device->font;
    if (font != nullptr) {
        device->font = font;
    }
    return previous;
}

ImageHandle selectImage(DeviceHandle device, ImageHandle image) {
    // A window device never has its surface swapped; the refusal returns null instead of a
    // previous image.
    if (device->window != nullptr || image == nullptr) {
        return nullptr;
    }
    ImageHandle previous = device->image;
    device->image = image;
    return previous;
}

void setOpaqueBackground(DeviceHandle device, bool opaque) { device->opaque = opaque; }

std::uint32_t setBackgroundColour(DeviceHandle device, std::uint32_t colour) {
    std::uint32_t previous = device->background;
    // Only 24 bits are kept: 0xFF123456 is stored as 0x123456.
    device->background = colour & 0xFFFFFFu;
    return previous;
}

std::uint32_t setTextColour(DeviceHandle device, std::uint32_t colour) {
    std::uint32_t previous = device->text;
    device->text = colour & 0xFFFFFFu;
    return previous;
}

PenHandle createPen(PenStyle style, std::int32_t width, std::uint32_t colour) {
    return new PlatformPen{style, width, colour & 0xFFFFFFu, false, false};
}

PenHandle nullPen() { return &stockNullPen; }

BrushHandle createSolidBrush(std::uint32_t colour) { return new PlatformBrush{colour & 0xFFFFFFu, false}; }

FontHandle createFont(const FontDescription& description) {
    auto* font = new PlatformFont;
    font->description = description;
    // A null face name defaults to "Arial", and the name is copied into the font's own string.
    font->face = description.face != nullptr ? description.face : "Arial";
    font->description.face = nullptr;  // the copy above owns the name
    return font;
}

void deletePen(PenHandle pen) {
    if (pen != nullptr && !pen->stock) {
        delete pen;
    }
}

void deleteBrush(BrushHandle brush) {
    if (brush != nullptr && !brush->stock) {
        delete brush;
    }
}

void deleteFont(FontHandle font) {
    if (font != nullptr && !font->stock) {
        delete font;
    }
}

void moveTo(DeviceHandle device, std::int32_t x, std::int32_t y) { device->position = Point(x, y); }

void lineTo(DeviceHandle device, std::int32_t x, std::int32_t y) {
    software::drawLine(device, device->position, Point(x, y));
    device->position = Point(x, y);
}

void fillRect(DeviceHandle device, const Rect& area, BrushHandle brush) {
    if (brush != nullptr) {
        software::fillArea(device, area, brush->colour);
    }
}

void drawText(DeviceHandle device, const char* text, const Rect& area, std::int32_t alignment) {
    software::drawTextLine(device, text, area, alignment);
}

void blit(DeviceHandle destination, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
          DeviceHandle source, std::int32_t sourceX, std::int32_t sourceY, RasterOp op) {
    software::blitBlock(destination, x, y, width, height, source, sourceX, sourceY, op);
}

ImageHandle createCompatibleImage(DeviceHandle device, std::int32_t width, std::int32_t height) {
    // Like the platform: compatible with a fresh memory device means monochrome.
    bool mono = device != nullptr && device->image != nullptr && device->image->monochrome;
    // A null device or one without an image gives a colour image.
    return new PlatformImage(width, height, mono);
}

ImageHandle createMonochromeImage(std::int32_t width, std::int32_t height) {
    return new PlatformImage(width, height, true);
}

ImageHandle loadImageResource(std::int32_t id) {
    const BitmapResource* resource = findBitmapResource(id);
    if (resource == nullptr) {
        return nullptr;
    }
    std::int32_t width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    // An unknown id or a bitmap that fails to decode gives null; on success the decoded pixels are
    // moved into the new image.
    if (!software::decodeBmp(resource->data, resource->size, width, height, pixels)) {
        return nullptr;
    }
    auto* image = new PlatformImage(width, height, false);
    image->pixels = std::move(pixels);
    return image;
}

bool imageSize(ImageHandle image, std::int32_t& width, std::int32_t& height) {
    if (image == nullptr) {
        return false;
    }
    width = image->width;
    height = image->height;
    return true;
}

void deleteImage(ImageHandle image) { delete image; }

LibraryHandle loadLibrary(const char* name) {
    // Only the exact name "msimg32.dll" loads, and only while setBlendLibraryAvailable has not
    // turned the library off, which lets tests reach the path where the library is missing.
    if (blendLibraryAvailable && name != nullptr && std::strcmp(name, "msimg32.dll") == 0) {
        return blendLibraryHandle;
    }
    return nullptr;
}

void* findSymbol(LibraryHandle library, const char* name) {
    if (library != blendLibraryHandle || name == nullptr) {
        return nullptr;
    }
    if (std::strcmp(name, "TransparentBlt") == 0) {
        return reinterpret_cast<void*>(&colourKeyedBlit);
    }
    if (std::strcmp(name, "AlphaBlend") == 0) {
        return reinterpret_cast<void*>(&alphaBlendStandIn);
    }
    return nullptr;
}

void freeLibrary(LibraryHandle) {}

bool isNtFamily() { return true; }

bool callTransparentBlit(void* entry, DeviceHandle destination, std::int32_t x, std::int32_t y, std::int32_t width,
                         std::int32_t height, DeviceHandle source, std::int32_t sourceX, std::int32_t sourceY,
                         std::int32_t sourceWidth, std::int32_t sourceHeight, std::uint32_t keyColour) {
    // The entry must be the "TransparentBlt" one from findSymbol; the "AlphaBlend" entry has a
    // different signature.
    auto function = reinterpret_cast<KeyedBlitFunction>(entry);
    return function(destination, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight, keyColour);
}

std::uint32_t asyncKeyState() {
    software::InputState& state = software::input();
    // The poll is counted and onPoll runs before the flags are read, so a test can change button
    // state during a poll and see it in that same result.
    ++state.polls;
    if (state.onPoll) {
        state.onPoll();
    }
    std::uint32_t bits = 0;
    bits |= state.left ? std::uint32_t(physicalLeft) : 0u;
    bits |= state.middle ? std::uint32_t(physicalMiddle) : 0u;
    bits |= state.right ? std::uint32_t(physicalRight) : 0u;
    bits |= state.shift ? std::uint32_t(keyShift) : 0u;
    bits |= state.control ? std::uint32_t(keyControl) : 0u;
    bits |= state.alt ? std::uint32_t(keyAlt) : 0u;
    return bits;
}

bool mouseButtonsSwapped() { return software::input().buttonsSwapped; }
Point cursorScreenPosition() { return software::input().cursor; }
void setCursorScreenPosition(const Point& position) { software::input().cursor = position; }

// A counter rather than a flag: two hides followed by one show leave it at -1.
void showCursor(bool show) { software::input().cursorShowCount += show ? 1 : -1; }

std::int32_t doubleClickTime() { return software::input().doubleClickTime; }

void* moduleHandle() { return moduleInstance; }

bool registerWindowClass(const char* className) { return registeredClasses.insert(className).second; }

void unregisterWindowClass(const char* className) { registeredClasses.erase(className); }

WindowHandle createChildWindow(const char* className, const char*, WindowHandle parent, std::int32_t width,
                               std::int32_t height, Frame* frame) {
    // A child needs a living parent and a registered class.
    if (parent == nullptr || !parent->alive || registeredClasses.count(className) == 0) {
        return nullptr;
    }
    auto window = std::make_unique<PlatformWindow>();
    window->className = className;
    window->parent = parent;
    // The child sits at its parent's screen top-left: a parent at (100,50) and a 40 x 20 child
    // give (100,50,140,70).
    window->screen = Rect(parent->screen.left, parent->screen.top, parent->screen.left + width,
                          parent->screen.top + height);
    window->surface = PlatformImage(width, height, false);
    std::fill(window->surface.pixels.begin(), window->surface.pixels.end(), buttonFace);
    window->frame = frame;
    // The surface starts filled with the button face colour and wholly invalid, so the first
    // paintPending paints the whole child.
    window->invalid = Rect(0, 0, width, height);
    parent->children.push_back(window.get());
    windows.push_back(std::move(window));
    return windows.back().get();
}

void setWindowFrame(WindowHandle window, Frame* frame) {
    if (window != nullptr && window->alive) {
        window->frame = frame;
    }
}

void destroyWindow(WindowHandle window) { destroy(window); }

Rect windowScreenRect(WindowHandle window) { return window != nullptr ? window->screen : Rect(); }

DeviceHandle windowDevice(WindowHandle window) {
    if (window == nullptr || !window->alive) {
        return nullptr;
    }
    // Callers give the device back with releaseWindowDevice, which deletes the device and leaves
    // the window's surface alone.
    PlatformDevice* device = newDevice();
    device->image = &window->surface;
    device->window = window;
    return device;
}

void releaseWindowDevice(WindowHandle, DeviceHandle device) { delete device; }

bool registerDropTarget(WindowHandle window, Frame*) {
    if (window == nullptr || !window->alive) {
        return false;
    }
    window->dropTarget = true;
    return true;
}

void revokeDropTarget(WindowHandle window) {
    if (window != nullptr) {
        window->dropTarget = false;
    }
}

}  // namespace platform

namespace software {

InputState& input() {
    static InputState state;
    return state;
}

Clock& clock() {
    static Clock state;
    return state;
}

OleState& ole() {
    static OleState state;
    return state;
}

void setBlendLibraryAvailable(bool available) { blendLibraryAvailable = available; }

PixelView pixelsOf(WindowHandle window) {
    if (window == nullptr || !window->alive) {
        return {};
    }
    // The pointer goes into the surface's own pixels and stays valid only until the surface is
    // replaced, as destroy does.
    return {window->surface.width, window->surface.height, window->surface.pixels.data()};
}

PixelView pixelsOf(ImageHandle image) {
    if (image == nullptr) {
        return {};
    }
    return {image->width, image->height, image->pixels.data()};
}

PixelView pixelsOf(DeviceHandle device) {
    if (device == nullptr || device->image == nullptr) {
        return {};
    }
    return pixelsOf(device->image);
}

// A host window has no parent and no frame, starts with all-zero pixels and an empty invalid
// region, and is not added to any child list.
WindowHandle createHostWindow(const Rect& screenRect) {
    auto window = std::make_unique<PlatformWindow>();
    window->className = "host";
    window->screen = screenRect;
    window->surface = PlatformImage(screenRect.width(), screenRect.height(), false);
    windows.push_back(std::move(window));
    return windows.back().get();
}

void destroyHostWindow(WindowHandle window) { destroy(window); }

void moveWindow(WindowHandle window, const Point& screenTopLeft) {
    if (window == nullptr) {
        return;
    }
    // The same offset moves every descendant: moving a host from (100,50) to (120,40) gives dh 20
    // and dv -10, so a child at (110,60) goes to (130,50).
    std::int32_t dh = screenTopLeft.h - window->screen.left, dv = screenTopLeft.v - window->screen.top;
    window->screen.offset(dh, dv);
    for (PlatformWindow* child : window->children) {
        moveWindow(child, Point(child->screen.left + dh, child->screen.top + dv));
    }
}

bool isWindowAlive(WindowHandle window) { return window != nullptr && window->alive; }

bool isWindowClassRegistered(const char* className) { return registeredClasses.count(className) != 0; }

WindowHandle firstChild(WindowHandle parent) {
    return parent != nullptr && !parent->children.empty() ? parent->children.front() : nullptr;
}

void invalidate(WindowHandle window, const Rect& area) {
    if (window == nullptr || !window->alive) {
        return;
    }
    Rect whole(0, 0, window->surface.width, window->surface.height);
    // An empty area means the whole window; otherwise the new area is merged into the pending one
    // as a bounding box, so (0,0,10,10) and (20,5,30,15) become (0,0,30,15).
    Rect wanted = area.width() > 0 && area.height() > 0 ? area : whole;
    Rect& pending = window->invalid;
    if (pending.width() <= 0 || pending.height() <= 0) {
        pending = wanted;
    } else {
        pending = Rect(std::min(pending.left, wanted.left), std::min(pending.top, wanted.top),
                       std::max(pending.right, wanted.right), std::max(pending.bottom, wanted.bottom));
    }
}

// Returns how many paints were delivered; it keeps going for as long as any window still has a
// pending region.
std::int32_t paintPending() {
    std::int32_t count = 0;
    while (platform::dispatchOnePaintMessage()) {
        ++count;
    }
    return count;
}

void pressButton(WindowHandle window, const Point& clientPoint, std::int32_t physicalButton) {
    if (window == nullptr || !window->alive) {
        return;
    }
    InputState& state = input();
    state.cursor = Point(window->screen.left + clientPoint.h, window->screen.top + clientPoint.v);
    // Bits 1, 2 and 4 of physicalButton press left, middle and right; buttons are only ever added
    // here, never released.
    state.left = state.left || (physicalButton & 1) != 0;
    state.middle = state.middle || (physicalButton & 2) != 0;
    state.right = state.right || (physicalButton & 4) != 0;
    deliver(window, Message::buttonDown, clientPoint);
}

bool dropText(WindowHandle window, const char* text, std::size_t blockSize) {
    if (window == nullptr || !window->alive || !window->dropTarget || window->frame == nullptr || text == nullptr ||
        blockSize == 0) {
        return false;
    }
    // The text is passed as one item with blockSize as its length.
    void* items[1] = {const_cast<char*>(text)};
    Point where;
    window->frame->getCurrentLocation(where);
    return window->frame->onDrop(items, std::int32_t(blockSize), 1, where);
}

bool dropFiles(WindowHandle window, const std::vector<std::string>& names) {
    if (window == nullptr || !window->alive || !window->dropTarget || window->frame == nullptr || names.empty()) {
        return false;
    }
    constexpr std::size_t nameCapacity = 1024;
    std::vector<std::unique_ptr<char[]>> copies;
    std::vector<void*> items;
    for (const std::string& name : names) {
        // Names of 1024 characters or more are skipped; if every name is skipped, onDrop still
        // runs with zero items.
        if (name.size() >= nameCapacity) {
            continue;
        }
        std::unique_ptr<char[]> copy(new char[nameCapacity]);
        std::memcpy(copy.get(), name.c_str(), name.size() + 1);
        items.push_back(copy.get());
        // The copies live only until this function returns, so the item pointers are valid only
        // during onDrop.
        copies.push_back(std::move(copy));
    }
    Point where;
    window->frame->getCurrentLocation(where);
    return window->frame->onDrop(items.data(), std::int32_t(items.size()), 0, where);
}

FontDescription fontDescription(FontHandle font) {
    FontDescription description = font != nullptr ? font->description : FontDescription();
    // The face points into the font's own string and is valid only while that font exists.
    description.face = font != nullptr ? font->face.c_str() : nullptr;
    return description;
}

std::string fontFace(FontHandle font) { return font != nullptr ? font->face : std::string(); }

FontHandle selectedFont(DeviceHandle device) { return device != nullptr ? device->font : nullptr; }

}  // namespace software
