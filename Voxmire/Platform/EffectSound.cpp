#include "EffectSound.h"

#include <QUrl>

EffectSound::EffectSound(const QString& wavPath) {
    effect_.setSource(wavPath.startsWith(QLatin1Char(':')) ? QUrl(QStringLiteral("qrc") + wavPath)
                                                           : QUrl::fromLocalFile(wavPath));
}
