// The OLE drop target of a frame's window: accepts plain text and file lists
// (resolving shortcuts) and hands them to the frame's onDrop. Created with a
// count of 0; the window's registration holds it and revoking it ends it.
#pragma once

#include <ole2.h>
#include <shellapi.h>
#include <windows.h>

#include <cstddef>

class Frame;

class DropTarget : public IDropTarget {
  public:
    explicit DropTarget(Frame* frame);
    virtual ~DropTarget();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keyState, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;

    // Replaces a ".lnk" name (any case) by its target's short path. False
    // when the target does not fit into capacity characters: the caller
    // drops the name rather than use a cut path. Other failures leave the
    // name as it was.
    static bool resolveShortcut(char* name, std::size_t capacity);

    // The size of the name buffers, in characters.
    static constexpr std::size_t nameCapacity = 1024;

  private:
    void dropFiles(HDROP list);
    void dropText(HGLOBAL block);

    LONG referenceCount = 0;
    bool accept = false;
    Frame* frame;
};
