#pragma once

#include <optional>

#include "Platform/Accessibility.h"
#include "Platform/Workspace.h"

// Where a dictation is meant to go, read when the dictation key is released: the
// application, the window and keyboard focus it had, and the element the accessibility
// bus had announced as focused, where it had announced one.
struct InsertionTarget {
    RunningApplication application;
    WindowFocus window;
    std::optional<AccessibleRef> focusedElement;
};
