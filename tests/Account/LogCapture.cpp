#include "AuthFixture.h"

namespace {
LogCapture* g_capture = nullptr;
QtMessageHandler g_previous = nullptr;

void collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (g_capture)
        g_capture->lines.append(message);
    if (g_previous)
        g_previous(type, context, message);
}
}  // namespace

LogCapture::LogCapture() {
    g_capture = this;
    g_previous = qInstallMessageHandler(collect);
}

LogCapture::~LogCapture() {
    qInstallMessageHandler(g_previous);
    g_capture = nullptr;
}

bool LogCapture::contains(const QString& text) const {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const QString& line) { return line.contains(text); });
}
