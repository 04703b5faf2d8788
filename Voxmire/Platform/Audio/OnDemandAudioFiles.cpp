// The system AudioFiles: FFmpeg's work lives in a module of its own (libvoxmire-ffmpeg.so),
// loaded at the first call, so that an idle application maps none of FFmpeg's hundred-odd
// libraries. A module that cannot be loaded fails every call with the loader's reason.

#include <dlfcn.h>

#include <QDir>
#include <QFileInfo>
#include <mutex>

#include "Platform/Audio/AudioFiles.h"
#include "Platform/Log.h"
#include "Support/BuildConfig.h"

namespace {

constexpr auto kModuleFile = "libvoxmire-ffmpeg.so";
constexpr auto kEntryPoint = "voxmireFfmpegAudioFiles";

// Where the module may be: beside an installed application, or in the build folder for a
// program that runs from there (an installed one never looks into a folder it was built in).
QStringList moduleCandidates() {
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    const QDir bin = QFileInfo(executable).absoluteDir();
    QStringList candidates{bin.absoluteFilePath(QStringLiteral("../lib/voxmire/")) +
                           QLatin1String(kModuleFile)};
    const QString build = QDir(QString::fromUtf8(BuildConfig::buildDirectory)).canonicalPath();
    if (!build.isEmpty() && executable.startsWith(build + QLatin1Char('/')))
        candidates << QString::fromUtf8(BuildConfig::moduleBuildDirectory) + QLatin1Char('/') +
                          QLatin1String(kModuleFile);
    return candidates;
}

Result<AudioFiles*, QString> loadModule() {
    QStringList reasons;
    for (const QString& candidate : moduleCandidates()) {
        if (!QFileInfo::exists(candidate))
            continue;
        // Never closed: the module's objects live as long as the process.
        void* module = dlopen(QFile::encodeName(candidate).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            reasons << QString::fromLocal8Bit(dlerror());
            continue;
        }
        using Entry = AudioFiles* (*)();
        if (auto entry = reinterpret_cast<Entry>(dlsym(module, kEntryPoint)))
            return entry();
        reasons << QStringLiteral("%1 has no %2").arg(candidate, QLatin1String(kEntryPoint));
    }
    if (reasons.isEmpty())
        reasons << QStringLiteral("%1 is not installed").arg(QLatin1String(kModuleFile));
    return fail(QStringLiteral("FFmpeg's audio module could not be loaded: %1")
                    .arg(reasons.join(QStringLiteral("; "))));
}

class OnDemandAudioFiles final : public AudioFiles {
public:
    Result<void, QString> exportM4A(const QString& source, const QString& destination,
                                    const std::atomic<bool>& cancelled) override {
        auto files = module();
        if (!files)
            return fail(files.error());
        return files.value()->exportM4A(source, destination, cancelled);
    }

    Result<std::unique_ptr<M4AEncoder>, QString> startM4A(const QString& destination,
                                                          int sampleRate) override {
        auto files = module();
        if (!files)
            return fail(files.error());
        return files.value()->startM4A(destination, sampleRate);
    }

    std::optional<double> duration(const QString& path) override {
        auto files = module();
        if (!files)
            return std::nullopt;
        return files.value()->duration(path);
    }

    Result<std::vector<float>, QString> monoSamples(const QString& path, int sampleRate) override {
        auto files = module();
        if (!files)
            return fail(files.error());
        return files.value()->monoSamples(path, sampleRate);
    }

private:
    // Loaded once, by whichever thread asks first; a failure is logged once and kept.
    const Result<AudioFiles*, QString>& module() {
        std::call_once(loaded_, [this] {
            module_ = loadModule();
            if (!module_)
                qCWarning(lcAudio).noquote() << module_.error();
        });
        return module_;
    }

    std::once_flag loaded_;
    Result<AudioFiles*, QString> module_ = fail(QString());
};

}  // namespace

AudioFiles& AudioFiles::system() {
    static OnDemandAudioFiles files;
    return files;
}
