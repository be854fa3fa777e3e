#pragma once

class QNetworkAccessManager;

// The process's one network access manager. It lives on the main thread, is
// created on first use and is owned by the application object, so it is
// released with it. Callers must be on the main thread; replies it creates
// deliver their signals there.
[[nodiscard]] QNetworkAccessManager &sharedNetworkAccessManager();
