#include "Windows/Settings/ModelPresenter.h"

#include <cmath>

#include "Support/BuildConfig.h"
#include "Support/ByteCountFormat.h"

namespace {

using Kind = ModelPresenter::Kind;
using Colour = ModelPresenter::StatusColour;

bool busy(Kind kind) {
    return kind == Kind::downloading || kind == Kind::checkingDiskSpace || kind == Kind::verifying;
}

std::pair<Colour, QString> status(const ModelPresenter::Inputs& in) {
    const bool installed = in.installedBytes.has_value();
    if (!in.canRunOnDevice)
        return {Colour::gray, QStringLiteral("Unavailable")};
    switch (in.state.kind) {
        case Kind::downloading:
            return {Colour::yellow,
                    QStringLiteral("Downloading %1%").arg(std::lround(in.state.progress * 100))};
        case Kind::ready:
            return {Colour::green, QStringLiteral("Installed")};
        case Kind::failed:
            return {Colour::red, QStringLiteral("Needs attention")};
        case Kind::idle:
            return installed ? std::pair{Colour::green, QStringLiteral("Installed")}
                             : std::pair{Colour::gray, QStringLiteral("Not installed")};
        case Kind::checkingDiskSpace:
            return {Colour::yellow, QStringLiteral("Preparing…")};
        case Kind::verifying:
            return {Colour::yellow, QStringLiteral("Verifying…")};
    }
    return {};
}

QString detailLineOf(const ModelPresenter::Inputs& in) {
    if (!in.canRunOnDevice)
        return QStringLiteral("This computer · ") + in.cpuBrand;
    const QString size =
        in.installedBytes ? formatByteCount(*in.installedBytes) + QStringLiteral(" on disk")
                          : formatByteCount(BuildConfig::modelSize) + QStringLiteral(" download");
    return in.cpuBrand + QStringLiteral("  ·  ") + size + QStringLiteral("  ·  Runs on the CPU");
}

}  // namespace

const std::array<ModelPresenter::Stage, 3>& ModelPresenter::stages() {
    static const std::array<Stage, 3> list{{
        {QStringLiteral("audio-x-generic"), QStringLiteral("Encoder"), QStringLiteral("CPU"),
         QStringLiteral("Converts your audio's mel-spectrogram into a sequence of acoustic "
                        "features. Runs on the processor's vector units, on every core it has.")},
        {QStringLiteral("accessories-text-editor"), QStringLiteral("Decoder"),
         QStringLiteral("CPU"),
         QStringLiteral("Predicts text tokens from those features, one at a time. Also on the "
                        "processor — nothing leaves this computer.")},
        {QStringLiteral("audio-volume-high"), QStringLiteral("Mel-spectrogram"),
         QStringLiteral("CPU"),
         QStringLiteral("Audio preprocessing that prepares input for the encoder. Shared with "
                        "the rest of your system.")},
    }};
    return list;
}

QString ModelPresenter::Stage::accessibleName() const {
    return title + QStringLiteral(", runs on ") + computeTarget + QStringLiteral(". ") +
           description;
}

ModelPresenter ModelPresenter::present(const Inputs& in) {
    const bool installed = in.installedBytes.has_value();
    ModelPresenter out;
    // A build without a cloud service has no other mode to name, and no vendor of one.
    const QString cloudMode =
        in.cloudService ? QStringLiteral(" Cloud mode works on every computer.") : QString();
    out.subtitle = in.canRunOnDevice
                       ? QStringLiteral("How dictation runs when you choose On-this-computer mode.")
                       : QStringLiteral(
                             "On-device transcription requires a processor that can "
                             "run the model.") +
                             cloudMode;
    out.description =
        QStringLiteral(
            "Open-source speech recognition%1, MIT-licensed, released November 2023. "
            "Voxmire runs it locally on this computer via whisper.cpp, the open-source "
            "C/C++ implementation of Whisper by the ggml project.")
            .arg(in.cloudService ? QStringLiteral(" from OpenAI") : QString());
    const QString again = QStringLiteral("You can download the model again any time.");
    out.removeWarning = in.cloudService
                            ? QStringLiteral("Voxmire will switch back to Cloud mode. ") + again
                            : again;
    std::tie(out.statusColour, out.statusLabel) = status(in);
    out.detailLine = detailLineOf(in);
    out.cardAccessibleName = ModelSource::modelName() + QStringLiteral(". ") + out.statusLabel +
                             QStringLiteral(". ") + out.detailLine;

    if (in.state.kind == Kind::failed) {
        out.warning = Warning::failure;
        out.warningText = in.state.message;
    } else if (in.canRunOnDevice && in.mode == SettingsTypes::TranscriptionMode::local &&
               !installed && !busy(in.state.kind)) {
        out.warning = Warning::notInstalled;
        out.warningText =
            QStringLiteral(
                "On-this-computer mode is selected, but the model isn't installed "
                "yet. Dictation will fail until you download it") +
            (in.cloudService ? QStringLiteral(" or switch back to Cloud.") : QStringLiteral("."));
    }

    if (in.canRunOnDevice) {
        out.whatRunsWhereVisible = true;
        if (in.state.kind == Kind::failed)
            out.action = Action::tryAgain;
        else if (!installed && busy(in.state.kind))
            out.action = Action::viewProgress;
        else if (!installed)
            out.action = Action::download;
        else
            out.action = Action::remove;
    }
    switch (out.action) {
        case Action::none:
            break;
        case Action::tryAgain:
            out.actionTitle = QStringLiteral("Try again");
            out.actionProminent = true;
            break;
        case Action::viewProgress:
            out.actionTitle = QStringLiteral("View download progress…");
            break;
        case Action::download:
            out.actionTitle = QStringLiteral("Download…");
            out.actionProminent = true;
            break;
        case Action::remove:
            out.actionTitle = QStringLiteral("Remove…");
            break;
    }
    return out;
}
