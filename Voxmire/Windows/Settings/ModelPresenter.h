#pragma once

#include <QString>
#include <array>
#include <optional>

#include "Settings/SettingsTypes.h"
#include "Transcription/ModelDownloader.h"
#include "Transcription/ModelSource.h"

// What the Model section shows for the downloader's state, the model on disk and this
// computer: the status badge, the detail line, at most one warning and at most one action.
struct ModelPresenter {
    using Kind = ModelDownloader::DownloadState::Kind;
    enum class StatusColour { gray, yellow, green, red };
    enum class Warning { none, failure, notInstalled };
    enum class Action { none, tryAgain, viewProgress, download, remove };

    struct Inputs {
        bool canRunOnDevice = true;
        QString cpuBrand;
        SettingsTypes::TranscriptionMode mode = SettingsTypes::TranscriptionMode::cloud;
        ModelDownloader::DownloadState state;
        std::optional<qint64> installedBytes;  // none: not installed
        bool cloudService = true;              // false in a build without a backend
    };

    struct Stage {
        QString iconName;
        QString title;
        QString computeTarget;
        QString description;
        // The title, ", runs on ", the target, ". " and the description.
        QString accessibleName() const;
    };

    static const std::array<Stage, 3>& stages();

    QString subtitle;
    QString description;  // the card's text under the model's name
    // The informative text of the question asked before the model is removed.
    QString removeWarning;
    StatusColour statusColour = StatusColour::gray;
    QString statusLabel;
    QString detailLine;
    Warning warning = Warning::none;
    QString warningText;
    Action action = Action::none;
    QString actionTitle;
    bool actionProminent = false;
    bool whatRunsWhereVisible = false;
    QString cardAccessibleName;

    static ModelPresenter present(const Inputs& inputs);
};
