#pragma once

#include <QLoggingCategory>
#include <QStringList>

// Collects the lines logged in one category while it lives (they still reach stderr).
class LogCapture {
public:
    explicit LogCapture(const char* category) : category_(category) {
        current() = this;
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines;

private:
    static LogCapture*& current() {
        static LogCapture* capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        LogCapture* capture = current();
        if (capture && context.category && qstrcmp(context.category, capture->category_) == 0)
            capture->lines << text;
        if (capture && capture->previous_)
            capture->previous_(type, context, text);
    }

    const char* category_;
    QtMessageHandler previous_ = nullptr;
};
