#pragma once

#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Settings/OutputMode.h"
#include "Support/Clock.h"

class ParagraphPlanner;
class TakeStream;

// Paragraphs and lists for a long verbatim take: the plan its planner made while the user
// spoke is applied to the final transcript only when the rendered text keeps exactly the
// dictated words; otherwise the transcript is typed as dictated. Main thread.
class ParagraphStage {
public:
    static constexpr int kMinimumWords = 90;
    // How long the stage waits for the plan asked for at the key release.
    static constexpr Clock::Duration kPlanWait{150};

    // The entry test: verbatim, not a local request, paragraphs on, at least 90 words.
    static bool qualifies(const QString& transcript, OutputMode mode, bool localRequest,
                          bool paragraphsEnabled);

    // The structured transcript, or none when it is to be pasted as transcribed; logs
    // which of the two it is.
    QCoro::Task<std::optional<QString>> structureParagraphs(
        QString transcript, std::shared_ptr<ParagraphPlanner> planner,
        std::shared_ptr<TakeStream> streaming, quint64 slot);

private:
    static QCoro::Task<std::optional<QString>> structure(QString transcript,
                                                         std::shared_ptr<ParagraphPlanner> planner,
                                                         std::shared_ptr<TakeStream> streaming);
};
