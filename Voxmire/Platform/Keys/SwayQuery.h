#pragma once

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

#include "Support/Result.h"

// One request to sway on a connection of its own, answered before it returns (sway answers
// at once; a hung compositor costs the limit).
namespace SwayQuery {

constexpr quint32 runCommand = 0;
constexpr quint32 getTree = 4;
constexpr quint32 getInputs = 100;
constexpr quint32 getConfig = 9;

std::optional<QJsonDocument> ask(const QString& socketPath, quint32 type,
                                 std::chrono::milliseconds limit = std::chrono::seconds(1));
// The layouts of every keyboard, by their descriptions ("German").
QStringList keyboardLayouts(const QString& socketPath);
// A window as sway knows it: its process, from the window's connection (0 where none), and
// its application's id (an X11 window's class).
struct View {
    qint64 process = 0;
    QString appId;
};
// The focused window; process 0 where no window has the focus or sway did not answer.
View focusedView(const QString& socketPath);
// The same, read from a tree as sway gives it.
View focusedViewIn(const QJsonObject& tree);
// Why a configuration is unread: sway sent nothing within the limit (it may bind anything),
// or the files it includes could not all be followed, or `deadline` passed first.
struct ConfigUnread {
    bool answered;
    QString why;
    // What was read of it where sway answered: the text sway sent, with the files that
    // could be followed.
    QString read;
};
// The text of the configuration sway loaded, with the files it included (as sway reports
// them, or as its `include` lines name them). Sway is given `answerLimit` to send it, or what
// is left of `deadline` where that is less.
Result<QString, ConfigUnread> configText(
    const QString& socketPath, QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever),
    std::chrono::milliseconds answerLimit = std::chrono::seconds(1));

}  // namespace SwayQuery
