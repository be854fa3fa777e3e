#pragma once

#include "WakeNotifier.h"

// A wake notifier driven by the test.
class FakeWakeNotifier : public WakeNotifier
{
public:
    using WakeNotifier::WakeNotifier;
    void simulateWake() { Q_EMIT didWake(); }
};
