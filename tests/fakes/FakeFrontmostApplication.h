/*
 * Answers with `current` and counts how often it was asked.
 */
#pragma once

#include "FrontmostApplication.h"

// The frontmost application is whatever the test says; none at first.
class FakeFrontmostApplication : public FrontmostApplication
{
public:
    std::optional<RunningApplicationInfo> current;
    int queries = 0;

    void setApp(const std::optional<QString> &bundleIdentifier,
        const std::optional<QString> &name = std::nullopt,
        const std::optional<QString> &bundlePath = std::nullopt)
    {
        // Called with std::nullopt, this still reports an application, one without an identifier;
        // only resetting `current` makes the answer "none".
        current = RunningApplicationInfo { bundleIdentifier, name, bundlePath };
    }

    [[nodiscard]] std::optional<RunningApplicationInfo> frontmostApplication() override
    {
        ++queries;
        return current;
    }
};
