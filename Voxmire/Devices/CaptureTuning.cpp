#include "CaptureTuning.h"

#include <QMetaType>

#include "Platform/UserDefaults.h"

namespace {

int integerInRange(const UserDefaults& defaults, const char* key, int low, int high, int fallback) {
    const QVariant value = defaults.object(QString::fromLatin1(key));
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            break;
        default:
            return fallback;
    }
    const qint64 number = value.toLongLong();
    return number >= low && number <= high ? int(number) : fallback;
}

}  // namespace

int CaptureTuning::tailDrainMs(const UserDefaults& defaults) {
    return integerInRange(defaults, "voxmire.tailDrainMs", 50, 2000, 300);
}

int CaptureTuning::trailingSilencePadMs(const UserDefaults& defaults) {
    return integerInRange(defaults, "voxmire.trailingSilencePadMs", 1, 3000, 600);
}

int CaptureTuning::skipCompressionThresholdSeconds(const UserDefaults& defaults) {
    return integerInRange(defaults, "voxmire.skipM4ACompressionUnderSeconds", 0, 3600, 0);
}
