#pragma once

// Turns SIGINT and SIGTERM into a clean end of every event loop running on
// the main thread, the application's and any dialog's, so that destructors
// run and the store is closed properly when the session ends.
void quitOnTerminationSignals();

// Whether one of those signals came (any thread): a caller about to start
// the application's loop does not start it then.
[[nodiscard]] bool terminationRequested();
