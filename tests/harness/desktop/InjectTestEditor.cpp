// A small Qt text field for the injection tests: it shows one focused line edit that
// exposes itself on the accessibility bus, and answers commands on stdin, one a line:
//   text         prints "TEXT <base64 of the field's text>"
//   set <b64> <caret>  replaces the field's text, as the user's edit would, puts the
//                caret at the UTF-16 offset, then prints "SET"
//   copy <b64>   puts the decoded text on the clipboard, then prints "COPIED"
//   copysecret <b64>  the same, marked as a secret the way password managers mark it
//   copyformats <b64>  puts formats on the clipboard (a QDataStream of format and data pairs)
//   copyimage W H  puts a W×H picture on the clipboard as PNG and BMP, encoded beforehand
//   grab         grabs the keyboard, then prints "GRABBED"
//   times        prints "TIMES <key> <changed>": when the latest key press reached the field
//                and when its text last changed, in ms on the monotonic clock (0: never)
//   announced    prints "ANNOUNCED <n>": how often the pane was announced (--reannounce-pane)
//   quit         exits
// It prints "READY <pid>" once its window is active and the field has the focus.
// Options: --app-id ID (the desktop application id), --password, --text T,
// --select FROM TO, --terminal (Ctrl+Shift+V pastes, as in a terminal), --off-bus (not on the
// accessibility bus, as many terminals are not), --no-focus (the field never takes the
// focus: the window shows no focused element, as a terminal's canvas or a document view
// often does not), --reannounce-pane (after each key release it reaches, the window
// announces its pane as focused, though the field keeps the focus, as some office suites
// do).

#include <unistd.h>
#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCommandLineParser>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QShortcut>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include <xcb/xcb.h>

namespace {

// Names the window's application the way KDE applications do.
void setDesktopFileProperty(QWidget& window, const QByteArray& id) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return;
    xcb_connection_t* connection = x11->connection();
    const char* name = "_KDE_NET_WM_DESKTOP_FILE";
    const auto cookie = xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection, cookie, nullptr);
    const auto utf8 = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, 11, "UTF8_STRING"), nullptr);
    if (atom && utf8)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window.winId()),
                            atom->atom, utf8->atom, 8, uint32_t(id.size()), id.constData());
    xcb_flush(connection);
    free(atom);
    free(utf8);
}

// When the latest key press reached the field and when its text last changed.
class FieldTimes : public QObject {
public:
    explicit FieldTimes(QLineEdit* field) {
        field->installEventFilter(this);
        connect(field, &QLineEdit::textChanged, this, [this] { changedAt_ = now(); });
    }
    QByteArray line() const {
        return "TIMES " + QByteArray::number(keyAt_, 'f', 3) + ' ' +
               QByteArray::number(changedAt_, 'f', 3);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress)
            keyAt_ = now();
        return false;
    }

private:
    static double now() { return double(QDeadlineTimer::current().deadlineNSecs()) / 1e6; }
    double keyAt_ = 0;
    double changedAt_ = 0;
};

// Announces the pane as focused after each key release the application gets.
class PaneAnnouncer : public QObject {
public:
    explicit PaneAnnouncer(QWidget* pane) : pane_(pane) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyRelease) {
            QAccessibleEvent focus(pane_, QAccessible::Focus);
            QAccessible::updateAccessibility(&focus);
            ++announcements_;
        }
        return false;
    }

public:
    int announcements() const { return announcements_; }

private:
    QWidget* pane_;
    int announcements_ = 0;
};

void say(const QByteArray& line) {
    fwrite(line.constData(), 1, size_t(line.size()), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // Qt joins the bus at this address, which holds none.
    if (std::find(argv, argv + argc, std::string_view("--off-bus")) != argv + argc)
        qputenv("AT_SPI_BUS_ADDRESS", "unix:path=/dev/null");
    QApplication app(argc, argv);
    QCommandLineParser options;
    const QCommandLineOption appId(QStringLiteral("app-id"), QString(), QStringLiteral("id"));
    const QCommandLineOption password(QStringLiteral("password"));
    const QCommandLineOption text(QStringLiteral("text"), QString(), QStringLiteral("text"));
    const QCommandLineOption select(QStringLiteral("select"), QString(), QStringLiteral("from,to"));
    const QCommandLineOption terminal(QStringLiteral("terminal"));
    const QCommandLineOption offBus(QStringLiteral("off-bus"));
    const QCommandLineOption noFocus(QStringLiteral("no-focus"));
    const QCommandLineOption reannouncePane(QStringLiteral("reannounce-pane"));
    options.addOptions({appId, password, text, select, terminal, offBus, noFocus, reannouncePane});
    options.process(app);
    // On Wayland the window's app id is the desktop file name.
    if (options.isSet(appId) && QGuiApplication::platformName() == QLatin1String("wayland"))
        QGuiApplication::setDesktopFileName(options.value(appId));
    QWidget window;
    window.setWindowTitle(QStringLiteral("Injection test editor"));
    auto* field = new QLineEdit(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(field);
    field->setText(options.value(text));
    const FieldTimes times(field);
    std::optional<PaneAnnouncer> paneAnnouncer;
    if (options.isSet(reannouncePane))
        paneAnnouncer.emplace(&window);
    if (options.isSet(password))
        field->setEchoMode(QLineEdit::Password);
    if (options.isSet(select)) {
        const QStringList range = options.value(select).split(QLatin1Char(','));
        const int from = range.value(0).toInt();
        field->setSelection(from, range.value(1).toInt() - from);
    }
    if (options.isSet(terminal))
        QObject::connect(new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+V")), field),
                         &QShortcut::activated, field, &QLineEdit::paste);
    window.resize(400, 80);
    window.winId();
    if (options.isSet(appId))
        setDesktopFileProperty(window, options.value(appId).toUtf8());
    window.show();
    window.activateWindow();
    if (options.isSet(noFocus))
        field->setFocusPolicy(Qt::NoFocus);
    else
        field->setFocus();

    QTimer readiness;
    QObject::connect(&readiness, &QTimer::timeout, [&] {
        if (!window.isActiveWindow() || (!options.isSet(noFocus) && !field->hasFocus())) {
            window.activateWindow();
            return;
        }
        readiness.stop();
        say("READY " + QByteArray::number(QCoreApplication::applicationPid()));
    });
    readiness.start(20);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t length = read(STDIN_FILENO, buffer, sizeof buffer);
        if (length <= 0) {
            QCoreApplication::quit();
            return;
        }
        for (const QByteArray& line : QByteArray(buffer, int(length)).split('\n')) {
            if (line == "text") {
                say("TEXT " + field->text().toUtf8().toBase64());
            } else if (line == "times") {
                say(times.line());
            } else if (line == "announced") {
                const int announced = paneAnnouncer ? paneAnnouncer->announcements() : 0;
                say("ANNOUNCED " + QByteArray::number(announced));
            } else if (line.startsWith("set ")) {
                const QList<QByteArray> parts = line.split(' ');
                field->setText(QString::fromUtf8(QByteArray::fromBase64(parts.value(1))));
                field->setCursorPosition(parts.value(2).toInt());
                say("SET");
            } else if (line.startsWith("copy ")) {
                QGuiApplication::clipboard()->setText(
                    QString::fromUtf8(QByteArray::fromBase64(line.mid(5))));
                say("COPIED");
            } else if (line.startsWith("copysecret ")) {
                // As a password manager copies: the text and the hint that it is a secret.
                auto* contents = new QMimeData;
                contents->setText(QString::fromUtf8(QByteArray::fromBase64(line.mid(11))));
                contents->setData(QStringLiteral("x-kde-passwordManagerHint"), "secret");
                QGuiApplication::clipboard()->setMimeData(contents);
                say("COPIED");
            } else if (line.startsWith("copyformats ")) {
                QDataStream in(QByteArray::fromBase64(line.mid(12)));
                QList<QPair<QString, QByteArray>> formats;
                in >> formats;
                auto* contents = new QMimeData;
                for (const auto& [format, data] : formats)
                    contents->setData(format, data);
                QGuiApplication::clipboard()->setMimeData(contents);
                say("COPIED");
            } else if (line.startsWith("copyimage ")) {
                const QList<QByteArray> size = line.mid(10).split(' ');
                QImage picture(size.value(0).toInt(), size.value(1).toInt(), QImage::Format_RGB32);
                for (int y = 0; y < picture.height(); ++y)
                    for (int x = 0; x < picture.width(); ++x)
                        picture.setPixel(
                            x, y, (x / 40 + y / 40) % 2 ? qRgb(200, 40, 40) : qRgb(30, 90, 160));
                // Encoded now, so that the owner answers at once however busy the desktop:
                // Qt would convert to every image format it knows on each request.
                auto* contents = new QMimeData;
                for (const char* format : {"png", "bmp"}) {
                    QByteArray encoded;
                    QBuffer buffer(&encoded);
                    buffer.open(QIODevice::WriteOnly);
                    picture.save(&buffer, format);
                    contents->setData(QStringLiteral("image/") + QLatin1String(format), encoded);
                }
                QGuiApplication::clipboard()->setMimeData(contents);
                say("COPIED");
            } else if (line == "grab") {
                field->grabKeyboard();
                say("GRABBED");
            } else if (line == "quit") {
                QCoreApplication::quit();
            }
        }
    });
    return app.exec();
}
