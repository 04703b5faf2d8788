#pragma once

#include "Windows/OnDeviceModel.h"

// Stand-in for the model downloader until it is part of the build: no model is installed
// and nothing downloads, so the settings window offers the download window (which logs
// that it is not there yet).
class PendingOnDeviceModel final : public OnDeviceModel {
public:
    State state() const override { return {}; }
    std::optional<QString> installedModelFolder() const override { return std::nullopt; }
    void deleteModel() override {}
};
