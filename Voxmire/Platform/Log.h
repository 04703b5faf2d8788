#pragma once

#include <QLoggingCategory>

// The application's six log categories, "app.voxmire.<category>". No component makes
// a category of its own. Lines go to stderr (and from there to the journal).
Q_DECLARE_LOGGING_CATEGORY(lcHotkey)
Q_DECLARE_LOGGING_CATEGORY(lcAudio)
Q_DECLARE_LOGGING_CATEGORY(lcTranscribe)
Q_DECLARE_LOGGING_CATEGORY(lcInject)
Q_DECLARE_LOGGING_CATEGORY(lcPerm)
Q_DECLARE_LOGGING_CATEGORY(lcApp)
