#pragma once

// The desktop session ending under a running program: log-out and shutdown send SIGTERM, a closed
// terminal SIGHUP. Their handler only writes the signal's number to a pipe; the GUI thread watches
// the reading end and ends the program in its own time.

// Installs the handlers once and returns the pipe's reading end (-1 when the pipe could not be
// made: the signals then keep their default action).
int SessionEndSignalFd();

// Reads what the handlers wrote, so that the reading end is quiet again; the last signal or 0.
int TakeSessionEndSignal();

// Runs `hook` whenever the process exits through exit() (also from inside a library, as the
// toolkit does when the display goes), before the program's static objects are destroyed.
// Registered once; later calls replace the hook.
void SetExitHook(void (*hook)());
