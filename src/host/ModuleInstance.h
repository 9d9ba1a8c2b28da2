// The plug-in module's handle, kept by the library entry; bitmaps and the
// editor's window class are found through it. Null on native builds.
#pragma once

extern void* moduleInstance;
