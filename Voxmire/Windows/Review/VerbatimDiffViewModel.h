#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "Orchestrator/VerbatimReview.h"
#include "Settings/OutputMode.h"

class Clock;

// One review of a cleaned take: the texts, the edit in progress and the countdown to the
// automatic accept. Its operations end the review through `onChoose`. Main thread only.
class VerbatimDiffViewModel : public QObject {
    Q_OBJECT
public:
    using Choice = VerbatimReview::Choice;

    static constexpr int countdownSeconds = 4;

    VerbatimDiffViewModel(QString raw, QString cleaned, OutputMode mode,
                          std::optional<QString> catastrophicReason, Clock& clock,
                          std::function<void(Choice)> onChoose, QObject* parent = nullptr);

    const QString raw;
    const QString cleaned;
    const OutputMode mode;
    const std::optional<QString> catastrophicReason;

    const QString& cleanedEdited() const { return cleanedEdited_; }
    void setCleanedEdited(const QString& text);
    bool isEditing() const { return isEditing_; }
    int secondsRemaining() const { return secondsRemaining_; }
    // An edit is under way and its text differs from the cleanup.
    bool hasUnsavedEdit() const { return isEditing_ && cleanedEdited_ != cleaned; }

    // Counts 4, 3, 2, 1 in one-second steps and accepts; never with a catastrophic reason.
    void startCountdown();
    void beginEditing();
    void commitEdit();
    // Accept or reject.
    void choose(Choice::Kind kind);

Q_SIGNALS:
    void changed();

private:
    void tick(quint64 countdown);
    void stopCountdown() { countdown_ = 0; }

    Clock& clock_;
    std::function<void(Choice)> onChoose_;
    QString cleanedEdited_;
    bool isEditing_ = false;
    int secondsRemaining_ = countdownSeconds;
    // The running countdown's number; 0 when none runs. A stopped countdown's pending tick
    // sees another number and does nothing.
    quint64 countdown_ = 0;
    quint64 countdownsStarted_ = 0;
};
