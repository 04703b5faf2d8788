#include "harness/desktop/TestEditor.h"

#include <QDataStream>

#include "harness/TestSupport.h"

using namespace std::chrono_literals;

TestEditor::TestEditor(const QStringList& options) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Qt's own libraries keep small allocations for the life of a process.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(INJECT_TEST_EDITOR), options);
    pid_ = awaitLine("READY ").value_or(QByteArray()).toLongLong();
}

TestEditor::~TestEditor() {
    TestSupport::quitHelper(process_);
}

std::optional<QByteArray> TestEditor::awaitLine(const QByteArray& prefix) {
    std::optional<QByteArray> found;
    TestSupport::spinUntil(
        [&] {
            if (found)
                return true;
            pending_ += process_.readAllStandardOutput();
            qsizetype end;
            while ((end = pending_.indexOf('\n')) >= 0) {
                const QByteArray line = pending_.left(end);
                pending_.remove(0, end + 1);
                if (line.startsWith(prefix)) {
                    found = line.mid(prefix.size());
                    return true;
                }
            }
            return process_.state() == QProcess::NotRunning;
        },
        20s);
    return found;
}

QString TestEditor::text() {
    process_.write("text\n");
    return QString::fromUtf8(QByteArray::fromBase64(awaitLine("TEXT ").value_or(QByteArray())));
}

std::optional<TestEditor::Times> TestEditor::times() {
    process_.write("times\n");
    const QList<QByteArray> fields = awaitLine("TIMES ").value_or(QByteArray()).split(' ');
    if (fields.size() != 2)
        return std::nullopt;
    return Times{fields[0].toDouble(), fields[1].toDouble()};
}

int TestEditor::paneAnnouncements() {
    process_.write("announced\n");
    return awaitLine("ANNOUNCED ").value_or(QByteArray()).toInt();
}

QString TestEditor::waitForText(const QString& expected) {
    QString seen;
    TestSupport::spinUntil([&] { return (seen = text()) == expected; }, 10s);
    return seen;
}

bool TestEditor::copy(const QString& text, bool markedSecret) {
    process_.write((markedSecret ? "copysecret " : "copy ") + text.toUtf8().toBase64() + "\n");
    return awaitLine("COPIED").has_value();
}

bool TestEditor::setText(const QString& text, int caret) {
    process_.write("set " + text.toUtf8().toBase64() + ' ' + QByteArray::number(caret) + '\n');
    return awaitLine("SET").has_value();
}

bool TestEditor::copyFormats(const QList<QPair<QString, QByteArray>>& formats) {
    QByteArray encoded;
    QDataStream out(&encoded, QIODevice::WriteOnly);
    out << formats;
    process_.write("copyformats " + encoded.toBase64() + "\n");
    return awaitLine("COPIED").has_value();
}

bool TestEditor::copyImage(int width, int height) {
    process_.write("copyimage " + QByteArray::number(width) + ' ' + QByteArray::number(height) +
                   "\n");
    return awaitLine("COPIED").has_value();
}

bool TestEditor::grabKeyboard() {
    process_.write("grab\n");
    return awaitLine("GRABBED").has_value();
}
