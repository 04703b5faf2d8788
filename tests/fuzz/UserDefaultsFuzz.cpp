// The user defaults file ("defaults.json") as the application reads it at launch, and the
// settings the settings store takes from it. A file that is not a JSON object is moved
// aside whole.
#include <QJsonDocument>

#include "Platform/UserDefaults.h"
#include "Settings/SettingsStore.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray content = Fuzz::input(data, size);
    const QString name = QStringLiteral("defaults.json");
    const Fuzz::DataFolder folder(name, content);
    UserDefaults defaults(folder.file(name));
    const SettingsStore settings(defaults);
    Fuzz::require(settings.cueVolume() >= 0.0 && settings.cueVolume() <= 1.0,
                  "the cue volume is out of its range");
    if (!QJsonDocument::fromJson(content).isObject())
        Fuzz::requireKeptWhole(folder, name, content);
    return 0;
}
