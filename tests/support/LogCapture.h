#pragma once

#include <QMutex>
#include <QStringList>
#include <QtMessageHandler>

// Records every log line written while it lives (and still passes them on).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    bool contains(const QString& fragment) const;
    void clear();

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

    mutable QMutex lock_;
    QStringList lines_;
    QtMessageHandler previous_;
};
