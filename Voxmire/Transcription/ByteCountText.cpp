#include "ByteCountText.h"

#include <QLocale>

QString byteCountText(qint64 bytes) {
    const QLocale locale = QLocale::system();
    if (bytes < 1000)
        return QStringLiteral("%1 bytes").arg(bytes);
    if (bytes < 1000 * 1000)
        return locale.toString(double(bytes) / 1e3, 'f', 0) + QStringLiteral(" KB");
    if (bytes < 1000LL * 1000 * 1000)
        return locale.toString(double(bytes) / 1e6, 'f', 1) + QStringLiteral(" MB");
    return locale.toString(double(bytes) / 1e9, 'f', 2) + QStringLiteral(" GB");
}
