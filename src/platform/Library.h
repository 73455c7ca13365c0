#pragma once

// Libraries "loaded" by name, as LoadLibraryW and GetProcAddress load them on Windows. The
// libraries are the platform's own stand-ins, listed in one in-process table.

struct LibraryModule;
using HMODULE = LibraryModule*;

// Nothing when the name is not in the table (names without case) or the library cannot work on
// this machine (for example fmifs.dll without mkntfs).
HMODULE LoadLibraryW(const char16_t* name);
// The entry point's address, or nothing.
void* GetProcAddress(HMODULE module, const char* procName);
bool FreeLibrary(HMODULE module);
