#pragma once

// Turns SIGINT and SIGTERM into a clean QCoreApplication::quit(), so that
// destructors run and the store is closed properly when the session ends.
void quitOnTerminationSignals();
