#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// The support e-mail that "Get help…" opens in the user's mail application: a mailto URL
// whose body leaves room for the user's words above a block of diagnostics. The diagnostics
// never hold transcript text, audio or file names.
namespace SupportRequest {

struct Diagnostics {
    QString appVersion;
    QString build;
    QString osVersion;
    QString hardwareModel;
    QString transcriptionMode;  // "On-device" or "Cloud"
    std::optional<QString> lastErrorReason;
    qint64 pendingRecoveries = 0;
};

// The mailbox that receives support requests (a build setting).
QString supportAddress();

QString diagnosticsText(const Diagnostics& diagnostics);
// None when the composed text is not a valid URL.
std::optional<QUrl> supportMailURL(const Diagnostics& diagnostics);

}  // namespace SupportRequest
