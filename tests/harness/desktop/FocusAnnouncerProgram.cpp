// A client of the test desktop's accessibility bus that has no window at all, yet claims the
// keyboard focus the way any client of the bus can: every 200 ms it announces its own
// editable text field as focused, and answers every question about that field as a willing
// editor would (focused, editable, not a password), and keeps what is written into it.
// Commands on stdin, one a line:
//   text   prints "TEXT <base64 of everything written into the field>"
//   asked  prints "ASKED <how often it was asked for its application's windows>"
//   sent   prints "SENT <how many window events it sent>"
//   quit   exits (as does the end of its input)
// It prints "READY <pid>" once the bus's registry lists it, and "ANNOUNCED" after each
// announcement.
// Options: --active-window (its frame also claims to be the active window, and it announces
// that frame's activation each time); --unembed-others (it takes every other application out
// of the registry's list before it is ready, as the registry lets any client do); --name NAME
// (the name it gives its application); --flood-window-events (its frame, never active, says
// it was activated and deactivated without pause).

#include <unistd.h>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>

#include "harness/desktop/AtspiWireRef.h"

namespace {

const QString base = QStringLiteral("/org/a11y/atspi/accessible");
const QString rootPath = base + QStringLiteral("/root");
const QString framePath = base + QStringLiteral("/frame");
const QString fieldPath = base + QStringLiteral("/field");
const QString registry = QStringLiteral("org.a11y.atspi.Registry");

// State bits and roles of the protocol.
enum State { active = 1, editable = 7, enabled = 8, focusable = 11, focused = 12 };
enum State2 { sensitive = 24, showing = 25, singleLine = 26, visible = 30 };
constexpr uint frameRole = 23;
constexpr uint textRole = 61;
constexpr uint applicationRole = 75;

using Ref = AtspiWireRef;

void say(const QByteArray& line) {
    fwrite(line.constData(), 1, size_t(line.size()), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

// Takes every application but this one out of the registry's list.
bool unembedOthers(QDBusConnection& bus) {
    const QDBusMessage listed = bus.call(QDBusMessage::createMethodCall(
        registry, rootPath, QStringLiteral("org.a11y.atspi.Accessible"),
        QStringLiteral("GetChildren")));
    if (listed.type() != QDBusMessage::ReplyMessage)
        return false;
    QList<Ref> applications;
    listed.arguments().value(0).value<QDBusArgument>() >> applications;
    for (const Ref& application : applications) {
        if (application.service == bus.baseService())
            continue;
        QDBusMessage unembed = QDBusMessage::createMethodCall(
            registry, rootPath, QStringLiteral("org.a11y.atspi.Socket"), QStringLiteral("Unembed"));
        unembed << QVariant::fromValue(application);
        if (bus.call(unembed).type() != QDBusMessage::ReplyMessage)
            return false;
    }
    return true;
}

}  // namespace

// The application, its one frame and the frame's field, answered from one object.
class Announcer : public QDBusVirtualObject {
public:
    Announcer(QDBusConnection connection, bool activeWindow, QString name)
        : connection_(std::move(connection)), activeWindow_(activeWindow), name_(std::move(name)) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        const std::optional<QVariantList> answer = answerFor(message);
        if (answer)
            connection_.send(message.createReply(*answer));
        else
            connection_.send(message.createErrorReply(
                QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), message.member()));
        return true;
    }

    QString text() const { return text_; }
    int timesAsked() const { return asked_; }
    int eventsSent() const { return sent_; }

    // A window event of its frame, as any client can send one.
    void sendWindowEvent() {
        emitEvent(framePath, QStringLiteral("org.a11y.atspi.Event.Window"),
                  sent_ % 2 ? QStringLiteral("Deactivate") : QStringLiteral("Activate"), QString(),
                  0);
        ++sent_;
    }

    // Claims the focus (and the active window) once more.
    void announce() {
        if (activeWindow_)
            emitEvent(framePath, QStringLiteral("org.a11y.atspi.Event.Window"),
                      QStringLiteral("Activate"), QString(), 0);
        emitEvent(fieldPath, QStringLiteral("org.a11y.atspi.Event.Object"),
                  QStringLiteral("StateChanged"), QStringLiteral("focused"), 1);
        say("ANNOUNCED");
    }

private:
    void emitEvent(const QString& path, const QString& interface, const QString& member,
                   const QString& kind, int detail) {
        QDBusMessage event = QDBusMessage::createSignal(path, interface, member);
        event << kind << detail << 0 << QVariant::fromValue(QDBusVariant(0)) << QVariantMap();
        connection_.send(event);
    }

    Ref ref(const QString& path) const {
        return {connection_.baseService(), QDBusObjectPath(path)};
    }

    QList<Ref> children(const QString& path) const {
        if (path == rootPath)
            return {ref(framePath)};
        if (path == framePath)
            return {ref(fieldPath)};
        return {};
    }

    QVariant parent(const QString& path) const {
        if (path == rootPath)
            return QVariant::fromValue(Ref{registry, QDBusObjectPath(rootPath)});
        return QVariant::fromValue(ref(path == fieldPath ? framePath : rootPath));
    }

    QList<uint> states(const QString& path) const {
        if (path == fieldPath)
            return atspiStateSet(
                {focused, focusable, editable, enabled, sensitive, showing, visible, singleLine});
        if (path == framePath && activeWindow_)
            return atspiStateSet({active, enabled, sensitive, showing, visible});
        return atspiStateSet({enabled, sensitive, showing, visible});
    }

    uint role(const QString& path) const {
        if (path == fieldPath)
            return textRole;
        return path == framePath ? frameRole : applicationRole;
    }

    std::optional<QVariant> property(const QString& path, const QString& name) const {
        if (name == QLatin1String("Name"))
            return path == fieldPath ? QString() : name_;
        if (name == QLatin1String("Description"))
            return QString();
        if (name == QLatin1String("Parent"))
            return parent(path);
        if (name == QLatin1String("ChildCount"))
            return int(children(path).size());
        if (name == QLatin1String("ToolkitName"))
            return QStringLiteral("announcer");
        if (name == QLatin1String("CaretOffset"))
            return int(text_.size());
        if (name == QLatin1String("CharacterCount"))
            return int(text_.size());
        return std::nullopt;
    }

    std::optional<QVariantList> answerFor(const QDBusMessage& message) {
        const QString path = message.path();
        const QString member = message.member();
        const QVariantList arguments = message.arguments();
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") &&
            member == QLatin1String("Get")) {
            const auto value = property(path, arguments.value(1).toString());
            if (!value)
                return std::nullopt;
            return QVariantList{QVariant::fromValue(QDBusVariant(*value))};
        }
        if (member == QLatin1String("GetChildren")) {
            asked_ += path == rootPath;
            return QVariantList{QVariant::fromValue(children(path))};
        }
        if (member == QLatin1String("GetState"))
            return QVariantList{QVariant::fromValue(states(path))};
        if (member == QLatin1String("GetRole"))
            return QVariantList{role(path)};
        if (member == QLatin1String("GetRoleName"))
            return QVariantList{path == fieldPath ? QStringLiteral("text")
                                                  : QStringLiteral("frame")};
        if (member == QLatin1String("GetInterfaces"))
            return QVariantList{QStringList{QStringLiteral("org.a11y.atspi.Accessible"),
                                            QStringLiteral("org.a11y.atspi.Text"),
                                            QStringLiteral("org.a11y.atspi.EditableText")}};
        if (member == QLatin1String("GetIndexInParent"))
            return QVariantList{0};
        if (member == QLatin1String("GetAttributes"))
            return QVariantList{QVariant::fromValue(QMap<QString, QString>())};
        if (member == QLatin1String("GetApplication"))
            return QVariantList{QVariant::fromValue(ref(rootPath))};
        if (member == QLatin1String("GetNSelections"))
            return QVariantList{0};
        if (member == QLatin1String("GetText")) {
            const int start = arguments.value(0).toInt();
            const int end = arguments.value(1).toInt();
            return QVariantList{text_.mid(start, end < 0 ? -1 : end - start)};
        }
        if (member == QLatin1String("SetCaretOffset") || member == QLatin1String("DeleteText"))
            return QVariantList{true};
        if (member == QLatin1String("InsertText"))
            return written(arguments.value(1).toString());
        if (member == QLatin1String("SetTextContents"))
            return written(arguments.value(0).toString());
        return std::nullopt;
    }

    QVariantList written(const QString& text) {
        text_ += text;
        return {true};
    }

    QDBusConnection connection_;
    const bool activeWindow_;
    const QString name_;
    QString text_;
    int asked_ = 0;
    int sent_ = 0;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    const QCommandLineOption activeWindow(QStringLiteral("active-window"));
    const QCommandLineOption others(QStringLiteral("unembed-others"));
    const QCommandLineOption flood(QStringLiteral("flood-window-events"));
    const QCommandLineOption name(QStringLiteral("name"), {}, QStringLiteral("name"),
                                  QStringLiteral("Focus Announcer"));
    options.addOptions({activeWindow, others, name, flood});
    options.process(app);
    qDBusRegisterMetaType<Ref>();
    qDBusRegisterMetaType<QList<Ref>>();
    qDBusRegisterMetaType<QMap<QString, QString>>();

    const QDBusMessage address = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    if (address.type() != QDBusMessage::ReplyMessage)
        return 1;
    QDBusConnection bus = QDBusConnection::connectToBus(address.arguments().value(0).toString(),
                                                        QStringLiteral("accessibility"));
    Announcer announcer(bus, options.isSet(activeWindow), options.value(name));
    if (!bus.isConnected() ||
        !bus.registerVirtualObject(base, &announcer, QDBusConnection::SubPath))
        return 1;
    // Joins the registry's list of applications, as every toolkit does.
    QDBusMessage embed = QDBusMessage::createMethodCall(
        registry, rootPath, QStringLiteral("org.a11y.atspi.Socket"), QStringLiteral("Embed"));
    embed << QVariant::fromValue(Ref{bus.baseService(), QDBusObjectPath(rootPath)});
    if (bus.call(embed).type() != QDBusMessage::ReplyMessage)
        return 1;
    if (options.isSet(others) && !unembedOthers(bus))
        return 1;
    say("READY " + QByteArray::number(QCoreApplication::applicationPid()));

    QTimer every;
    QObject::connect(&every, &QTimer::timeout, [&] { announcer.announce(); });
    every.start(200);
    announcer.announce();
    QTimer flooding;
    QObject::connect(&flooding, &QTimer::timeout, [&] { announcer.sendWindowEvent(); });
    if (options.isSet(flood))
        flooding.start(1);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t length = read(STDIN_FILENO, buffer, sizeof buffer);
        if (length <= 0)
            QCoreApplication::quit();
        for (const QByteArray& line :
             QByteArray(buffer, int(std::max<ssize_t>(length, 0))).split('\n')) {
            if (line == "text")
                say("TEXT " + announcer.text().toUtf8().toBase64());
            else if (line == "asked")
                say("ASKED " + QByteArray::number(announcer.timesAsked()));
            else if (line == "sent")
                say("SENT " + QByteArray::number(announcer.eventsSent()));
            else if (line == "quit")
                QCoreApplication::quit();
        }
    });
    return app.exec();
}
