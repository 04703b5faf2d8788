#pragma once

#include <QString>

// A value of the build settings (BuildConfig.h) that the environment variable of the given
// name replaces when it is set, for development and tests.
QString buildSetting(const char* environmentName, const char* built);
