#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <optional>

#include "Devices/InsertionTarget.h"

// What a take's completion asks of the orchestrator that released the take: whether a newer
// take is busy, the failure pill that waits for it, and the state the takes share. The
// completion does nothing more with a take whose owner is gone. Main thread only.
class TakeOwner : public QObject {
public:
    using QObject::QObject;

    // No take records or transcribes.
    virtual bool isIdle() const = 0;
    // The status line and pill of a failure; while a newer take is busy only the status
    // line, cleared after 4 s with `autoClear`, and with `countNudge` the take is announced
    // at the next return to idle.
    virtual void presentPillUnlessBusy(const QString& message,
                                       const std::optional<QString>& pillText, bool autoClear,
                                       bool countNudge) = 0;

    // The latest take's text before cleanup (the menu's paste-again action), and when, where
    // and what a take last typed (the joining space of the next one).
    std::optional<QString> lastTranscript;
    std::optional<QDateTime> lastInjectionAt;
    std::optional<InsertionPlace> lastInsertionPlace;
    QString lastTyped;

    // Whether text typed at `place` carries on the last text typed.
    bool continuesLastInsertion(const InsertionPlace& place) const {
        return lastInsertionPlace && place.continues(*lastInsertionPlace, lastTyped);
    }
};
