/*
 * Turns a set of diagnostics into a plain-text block and a ready-to-open mailto URL.
 * supportMailURL puts the block from diagnosticsText below an empty space for the user, escapes
 * subject and body with percentEncoded and has QUrl check the result. Nothing is kept between
 * calls.
 */
#include "App/Tray/SupportRequest.h"

#include <QStringList>

#include "Support/BuildConfig.h"

namespace SupportRequest {

namespace {

bool isUnreserved(char32_t c) {
    return QChar::isLetterOrNumber(c) || QChar::isMark(c) || c == U'-' || c == U'.' || c == U'_' ||
           c == U'~';
}

// Percent-encodes every character outside letters, marks and digits of any script and
// "-._~"; the others become the escaped bytes of their UTF-8 form.
QString percentEncoded(const QString& text) {
    QString out;
    // Walks code points, not UTF-16 units, so that an emoji stored as a surrogate pair is escaped
    // as one character of four bytes.
    for (const char32_t c : text.toUcs4()) {
        const QString character = QString::fromUcs4(&c, 1);
        if (isUnreserved(c)) {
            out += character;
            continue;
        }
        // The cast keeps bytes from 0x80 up from turning negative, and the padding keeps two
        // digits: a newline becomes "%0A", "·" becomes "%C2%B7".
        for (const char byte : character.toUtf8())
            out += u'%' + QString::number(static_cast<unsigned char>(byte), 16)
                              .rightJustified(2, u'0')
                              .toUpper();
    }
    return out;
}

}  // namespace

QString supportAddress() {
    return QString::fromUtf8(BuildConfig::supportAddress);
}

QString diagnosticsText(const Diagnostics& d) {
    QStringList lines{
        QStringLiteral("Voxmire %1 (%2)").arg(d.appVersion, d.build),
        QStringLiteral("Linux %1 · %2").arg(d.osVersion, d.hardwareModel),
        QStringLiteral("Transcription: %1").arg(d.transcriptionMode),
    };
    if (d.lastErrorReason && !d.lastErrorReason->isEmpty())
        lines << QStringLiteral("Last error: %1").arg(*d.lastErrorReason);
    if (d.pendingRecoveries > 0)
        lines << QStringLiteral("Unrecovered takes waiting: %1").arg(d.pendingRecoveries);
    lines << QString()
          << QStringLiteral("(No transcript text, audio, or file names are included.)");
    return lines.join(u'\n');
}

std::optional<QUrl> supportMailURL(const Diagnostics& d) {
    const QString subject = QStringLiteral("Voxmire support — %1 (%2)").arg(d.appVersion, d.build);
    const QString body = QStringLiteral("\n\nWhat happened:\n\n\n---\n") + diagnosticsText(d);
    // One arg call fills all three places in a single pass. With chained calls, an escape such as
    // "%20" in the subject could itself be taken for a place marker.
    const QUrl url(QStringLiteral("mailto:%1?subject=%2&body=%3")
                       .arg(supportAddress(), percentEncoded(subject), percentEncoded(body)),
                   QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

}  // namespace SupportRequest
