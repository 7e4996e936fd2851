#pragma once
// An X error the window's end can raise and that harms nothing (see xlib_errors.cpp), kept
// from ending the program; every other error is handled as before.

namespace host::window {

void IgnoreLateWakeups();
void RestoreXlibErrors();

}  // namespace host::window
