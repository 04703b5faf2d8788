#include "Platform/Keys/SwayQuery.h"

#include <sys/socket.h>

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocalSocket>

#include "Platform/Keys/SwayConfigFiles.h"
#include "Platform/Keys/SwayKeySource.h"

std::optional<QJsonDocument> SwayQuery::ask(const QString& socketPath, quint32 type,
                                            std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit);
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return std::nullopt;
    socket.write(SwayKeySource::message(type, {}));
    QByteArray buffer;
    quint32 answered = 0;
    QByteArray payload;
    while (SwayKeySource::takeMessage(buffer, answered, payload) ==
           SwayKeySource::Read::incomplete) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return std::nullopt;
        buffer += socket.readAll();
    }
    if (answered != type)
        return std::nullopt;
    return QJsonDocument::fromJson(payload);
}

QStringList SwayQuery::keyboardLayouts(const QString& socketPath) {
    QStringList layouts;
    const auto inputs = ask(socketPath, getInputs);
    if (!inputs)
        return layouts;
    for (const QJsonValue& input : inputs->array()) {
        const QJsonObject device = input.toObject();
        if (device.value(QLatin1String("type")).toString() != QLatin1String("keyboard"))
            continue;
        for (const QJsonValue& layout : device.value(QLatin1String("xkb_layout_names")).toArray())
            layouts << layout.toString();
    }
    layouts.removeDuplicates();
    return layouts;
}

namespace {

// The process at the other end of sway's socket: sway itself.
std::optional<pid_t> compositorPid(const QString& socketPath) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    ucred peer{};
    socklen_t size = sizeof peer;
    if (!socket.waitForConnected(1000) ||
        getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return std::nullopt;
    return peer.pid;
}

}  // namespace

Result<QString, SwayQuery::ConfigUnread> SwayQuery::configText(
    const QString& socketPath, QDeadlineTimer deadline, std::chrono::milliseconds answerLimit) {
    using namespace std::chrono;
    const milliseconds limit =
        std::min(answerLimit, ceil<milliseconds>(deadline.remainingTimeAsDuration()));
    const auto config = ask(socketPath, getConfig, limit);
    if (!config)
        return fail(ConfigUnread{
            false,
            QStringLiteral("sway did not send it within %1 s").arg(limit.count() / 1000.0),
            {}});
    const QJsonObject answer = config->object();
    QString text = answer.value(QLatin1String("config")).toString();
    // Sway before 1.8 reports the main file alone.
    if (!answer.contains(QLatin1String("included_configs"))) {
        const std::optional<pid_t> sway = compositorPid(socketPath);
        SwayConfigFiles::Expanded whole = SwayConfigFiles::expand(
            text, sway ? SwayConfigFiles::locate(*sway, text) : std::nullopt, deadline);
        if (!whole.unfollowed.isEmpty())
            return fail(ConfigUnread{true, std::move(whole.unfollowed), std::move(whole.text)});
        return std::move(whole.text);
    }
    for (const QJsonValue& included : answer.value(QLatin1String("included_configs")).toArray())
        text += QLatin1Char('\n') + included.toObject().value(QLatin1String("config")).toString();
    return text;
}

SwayQuery::View SwayQuery::focusedView(const QString& socketPath) {
    const auto tree = ask(socketPath, getTree);
    return tree ? focusedViewIn(tree->object()) : View{};
}

SwayQuery::View SwayQuery::focusedViewIn(const QJsonObject& tree) {
    // Only a view (a window of a client) has a process; outputs and workspaces hold the focus
    // while empty.
    if (tree.value(QLatin1String("focused")).toBool()) {
        const QJsonValue appId = tree.value(QLatin1String("app_id"));
        return {tree.value(QLatin1String("pid")).toInteger(),
                appId.isString() ? appId.toString()
                                 : tree.value(QLatin1String("window_properties"))
                                       .toObject()
                                       .value(QLatin1String("class"))
                                       .toString()};
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue& child : tree.value(QLatin1String(children)).toArray()) {
            if (const View view = focusedViewIn(child.toObject()); view.process != 0)
                return view;
        }
    }
    return {};
}
