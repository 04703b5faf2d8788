#pragma once

#include <QString>

#include "Platform/SoundLoader.h"

// Loads WAV files from two folders: the application's sounds and the system sounds.
// The application ships its own stand-ins for the system sounds it names, because the
// desktop has no sound of those names.
class ResourceSoundLoader final : public SoundLoader {
public:
    ResourceSoundLoader(QString resourceFolder, QString systemSoundFolder);

    std::unique_ptr<Sound> loadResource(const QString& name) override;
    std::unique_ptr<Sound> loadSystemSound(const QString& name) override;

private:
    static std::unique_ptr<Sound> loadWav(const QString& folder, const QString& name);

    QString resourceFolder_;
    QString systemSoundFolder_;
};
