#pragma once

// Losing the display (the X server ends, as when a session ends before
// Velmora) ends the program with status 1, its resources closed, instead of
// a crash.
//
// Left alone, Xlib and Qt's X11 layer call exit() on whichever thread meets
// the broken connection first: the scene graph's render thread, say, or the
// main thread from inside the event loop. exit() then destroys static
// objects while the main thread, worker threads and the QML engine still
// use them.
namespace DisplayLoss {

// Installs the handling; after the application object exists (it replaces
// the X11 I/O error handler Qt installs). `closeResources` runs on the main
// thread, once, right before the process ends (it closes the store).
void install(void (*closeResources)());

// main(): set while the event loop runs. An exit() from inside the loop on
// the main thread is then taken as the display's loss as well.
void setEventLoopRunning(bool running);

} // namespace DisplayLoss
