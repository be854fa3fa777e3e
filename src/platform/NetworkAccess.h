#pragma once

class QNetworkAccessManager;

// The process's one network access manager. It lives on the main thread, is
// created on first use and is owned by the application object, so it is
// released with it. Callers must be on the main thread; replies it creates
// deliver their signals there.
[[nodiscard]] QNetworkAccessManager &sharedNetworkAccessManager();

// Destroys the shared manager, aborting what it still has in flight. main()
// calls it after the event loop ends and before the application object goes:
// Qt's HTTP thread must not wind down its TLS sockets after that (it would
// reach for the application object while it is being destroyed).
void releaseSharedNetworkAccessManager();
