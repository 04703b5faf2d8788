#pragma once

#include <QProcess>
#include <QStringList>
#include <optional>

// The injection tests' text field (inject_test_editor) in a process of its own, started
// and shown in the test desktop; its window takes the focus.
class TestEditor {
public:
    // Starts the editor with these options and waits until its field has the focus.
    explicit TestEditor(const QStringList& options);
    ~TestEditor();

    bool isReady() const { return pid_ != 0; }
    qint64 pid() const { return pid_; }
    // The field's text as the editor reports it now.
    QString text();
    // Replaces the field's text as the user would edit it, the caret at `caret` (UTF-16).
    bool setText(const QString& text, int caret);
    // When the latest key press reached the field and when its text last changed, in ms on
    // the monotonic clock (QDeadlineTimer's); none where the editor did not answer.
    struct Times {
        double keyPressedAt = 0;
        double changedAt = 0;
    };
    std::optional<Times> times();
    // How often the editor announced its pane as focused (started with --reannounce-pane).
    int paneAnnouncements();
    // Waits until the field holds `expected`; returns the last text seen.
    QString waitForText(const QString& expected);
    // The editor (another program) puts text on the clipboard, marked as a secret the way
    // password managers mark it when `markedSecret`.
    bool copy(const QString& text, bool markedSecret = false);
    // The editor puts these formats with their data on the clipboard, in this order.
    bool copyFormats(const QList<QPair<QString, QByteArray>>& formats);
    // The editor puts a picture of this size on the clipboard.
    bool copyImage(int width, int height);
    // The editor grabs the keyboard, as a password prompt would.
    bool grabKeyboard();

private:
    // The next line the editor prints that starts with `prefix`, without the prefix.
    std::optional<QByteArray> awaitLine(const QByteArray& prefix);

    QProcess process_;
    QByteArray pending_;
    qint64 pid_ = 0;
};
