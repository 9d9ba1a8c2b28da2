/*
 * Implements the COM drop target of a frame's window, which counts its own references and deletes
 * itself when the count falls back to zero. DragEnter decides once per drag whether the data
 * offers ANSI text or a file list in a global memory block. DragOver then reports copy when
 * Control is held, move otherwise, and none for refused data. Drop takes the text when it is
 * offered and the file list only when it is not, then hands the items and the frame's current
 * location to onDrop. File names that do not fit the name buffer are left out, and shortcuts are
 * replaced by their targets.
 */
#include "gui/platform/win32/DropTarget.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <vector>

#include "gui/Frame.h"

namespace {

// Asks for the content of a format in a global memory block, with lindex -1 meaning the whole of
// the data.
FORMATETC formatOf(CLIPFORMAT format) { return FORMATETC{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

// Resolve without user interface, any match, 500 ms time-out in the high word.
constexpr DWORD resolveFlags = 0x01F40003;

} // namespace

DropTarget::DropTarget(Frame* frame) : frame(frame) {}

DropTarget::~DropTarget() = default;

// Follows the COM rule: an interface handed out is counted, and on failure the out pointer is set
// to null.
HRESULT STDMETHODCALLTYPE DropTarget::QueryInterface(REFIID id, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDropTarget)) {
        *object = static_cast<IDropTarget*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE DropTarget::AddRef() { return ULONG(InterlockedIncrement(&referenceCount)); }

// Deleting at zero relies on the object having been made with new; the value returned is the count
// after the decrement.
ULONG STDMETHODCALLTYPE DropTarget::Release() {
    LONG count = InterlockedDecrement(&referenceCount);
    if (count == 0) {
        delete this;
    }
    return ULONG(count);
}

HRESULT STDMETHODCALLTYPE DropTarget::DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) {
    accept = false;
    if (data != nullptr) {
        FORMATETC text = formatOf(CF_TEXT);
        FORMATETC files = formatOf(CF_HDROP);
        // The answer is kept in accept and used by every DragOver of this drag; a null data object
        // is refused.
        accept = data->QueryGetData(&text) == S_OK || data->QueryGetData(&files) == S_OK;
    }
    if (accept) {
        return DragOver(keyState, point, effect);
    }
    if (effect != nullptr) {
        *effect = DROPEFFECT_NONE;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DropTarget::DragOver(DWORD keyState, POINTL, DWORD* effect) {
    if (effect != nullptr) {
        *effect = !accept ? DROPEFFECT_NONE : (keyState & MK_CONTROL) != 0 ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DropTarget::DragLeave() { return S_OK; }

HRESULT STDMETHODCALLTYPE DropTarget::Drop(IDataObject* data, DWORD, POINTL, DWORD*) {
    if (frame != nullptr && data != nullptr) {
        FORMATETC text = formatOf(CF_TEXT);
        FORMATETC files = formatOf(CF_HDROP);
        STGMEDIUM medium = {};
        // When both formats are offered, only the text is dropped.
        if (SUCCEEDED(data->GetData(&text, &medium))) {
            dropText(medium.hGlobal);
            ReleaseStgMedium(&medium);
        } else if (SUCCEEDED(data->GetData(&files, &medium))) {
            dropFiles(static_cast<HDROP>(medium.hGlobal));
            ReleaseStgMedium(&medium);
        }
    }
    // DragLeave supplies the final S_OK; the effect out-parameter is not written.
    return DragLeave();
}

void DropTarget::dropText(HGLOBAL block) {
    void* text = GlobalLock(block);
    // The block's size, not the text's length, is passed as the item size, so it may count bytes
    // after the terminator; the 1 marks a text drop, against 0 for files.
    SIZE_T size = GlobalSize(block);
    if (text != nullptr && size != 0) {
        void* items[1] = {text};
        Point where;
        frame->getCurrentLocation(where);
        frame->onDrop(items, std::int32_t(size), 1, where);
    }
    if (text != nullptr) {
        GlobalUnlock(block);
    }
}

void DropTarget::dropFiles(HDROP list) {
    // Index 0xFFFFFFFF asks for the number of files.
    UINT count = DragQueryFileA(list, 0xFFFFFFFF, nullptr, 0);
    if (count == 0) {
        return;
    }
    std::vector<char*> names;
    for (UINT i = 0; i < count; ++i) {
        // Names that would not fit are skipped, never cut.
        UINT length = DragQueryFileA(list, i, nullptr, 0);
        char buffer[nameCapacity];
        // The length excludes the terminator, so a 1023-character name fits and a 1024-character
        // one is skipped; the second query must copy exactly that many characters.
        if (length == 0 || length >= nameCapacity || DragQueryFileA(list, i, buffer, nameCapacity) != length) {
            continue;
        }
        if (!resolveShortcut(buffer, nameCapacity)) {
            continue;
        }
        // Each kept name gets its own heap buffer, freed once onDrop returns, so the frame must
        // copy whatever it keeps; if every name was skipped, onDrop still runs with a count of 0.
        char* name = new char[nameCapacity];
        std::memcpy(name, buffer, std::strlen(buffer) + 1);
        names.push_back(name);
    }
    Point where;
    frame->getCurrentLocation(where);
    frame->onDrop(reinterpret_cast<void**>(names.data()), std::int32_t(names.size()), 0, where);
    for (char* name : names) {
        delete[] name;
    }
}

bool DropTarget::resolveShortcut(char* name, std::size_t capacity) {
    const char* dot = std::strrchr(name, '.');
    // A name whose last extension is not .lnk, in any case, is kept as it is.
    if (dot == nullptr || lstrcmpiA(dot, ".lnk") != 0) {
        return true;
    }
    bool fits = true;
    IShellLinkA* link = nullptr;
    // This fails unless COM is initialised on the calling thread; the name then stays unchanged
    // and is kept.
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            WCHAR wide[2048];
            // Any name that fitted nameCapacity converts well within these 2048 wide characters.
            if (MultiByteToWideChar(CP_ACP, 0, name, -1, wide, 2048) != 0 && SUCCEEDED(file->Load(wide, STGM_READ)) &&
                SUCCEEDED(link->Resolve(nullptr, resolveFlags))) {
                // A buffer larger than any name we keep, to tell a long
                // target from one that fits.
                char target[4 * nameCapacity] = {};
                if (SUCCEEDED(link->GetPath(target, sizeof target, nullptr, SLGP_SHORTPATH)) && target[0] != '\0') {
                    std::size_t length = std::strlen(target);
                    // The length must leave room for the terminator: a 1023-character target fits
                    // a capacity of 1024, while a 1024-character one makes the caller drop the
                    // name.
                    if (length < capacity) {
                        std::memcpy(name, target, length + 1);
                    } else {
                        fits = false;
                    }
                }
            }
            file->Release();
        }
        link->Release();
    }
    return fits;
}
