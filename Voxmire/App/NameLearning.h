#pragma once

#include "Processing/NameLearningWatcher.h"

// The process-wide watcher of the user's corrections, on the desktop's accessibility bus,
// announcing what it learned with the learned-term pill. Made on first use; main thread.
NameLearningWatcher& nameLearningWatcher();
