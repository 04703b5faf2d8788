#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

class Workspace;
class XTestKeyboard;

// A program of the desktop that a test starts (a GTK dialog or editor, a terminal, an office
// suite), ended when the test ends. It runs in a process group of its own, which ends as a
// whole: a launcher script leaves no program it started behind. Its standard output is
// collected.
class DesktopProgram {
public:
    DesktopProgram(
        const QString& program, const QStringList& arguments,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    ~DesktopProgram();
    DesktopProgram(const DesktopProgram&) = delete;
    DesktopProgram& operator=(const DesktopProgram&) = delete;

    // The same program in a process-id namespace of its own, as a Flatpak sandbox runs it:
    // the process id its windows report means nothing outside.
    static QStringList sandboxed(const QString& program, const QStringList& arguments);

    // Waits until a window of the application `appId` is frontmost.
    bool waitUntilFrontmost(Workspace& workspace, const QString& appId);
    // Whether the process is the program's or one it started (a launcher's program).
    bool owns(qint64 process) const;
    // Stops and resumes the process, as a busy application stops answering.
    void pause();
    void resume();
    // Waits for the program to end and returns what it printed.
    QByteArray finish();
    // The whole text of the focused field or document, as select-all and copy put it on the
    // clipboard (which leaves it all selected); empty when nothing came.
    static QString copyAll(XTestKeyboard& keyboard);

private:
    QProcess process_;
    // The process group, named after the program's first process.
    qint64 group_ = 0;
};
