#include "LogCapture.h"

#include <algorithm>

namespace {
LogCapture* g_capture = nullptr;
}

LogCapture::LogCapture() {
    g_capture = this;
    previous_ = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture() {
    qInstallMessageHandler(previous_);
    g_capture = nullptr;
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (LogCapture* capture = g_capture) {
        {
            QMutexLocker guard(&capture->lock_);
            capture->lines_.append(message);
        }
        if (capture->previous_)
            capture->previous_(type, context, message);
    }
}

QStringList LogCapture::lines() const {
    QMutexLocker guard(&lock_);
    return lines_;
}

bool LogCapture::contains(const QString& fragment) const {
    const QStringList all = lines();
    return std::any_of(all.begin(), all.end(),
                       [&](const QString& line) { return line.contains(fragment); });
}

void LogCapture::clear() {
    QMutexLocker guard(&lock_);
    lines_.clear();
}
