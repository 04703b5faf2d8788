// The system AudioFiles: FFmpeg's work lives in a module of its own (libvoxmire-ffmpeg.so),
// opened at a call and closed again when nothing has used it for a while, so that an idle
// application maps none of FFmpeg's hundred-odd libraries. A module that cannot be loaded
// fails every call with the loader's reason.

#include <dlfcn.h>

#include <QDir>
#include <QFileInfo>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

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

// Libraries FFmpeg pulls in that allocate global state when loaded and never free it: each
// close of the module would lose their blocks. They stay loaded once they have been.
constexpr const char* kKeptLibraries[] = {"libsrt-gnutls.so.1.5", "libpixman-1.so.0"};

void keepLeakyLibraries() {
    for (const char* library : kKeptLibraries)
        dlopen(library, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

// The opened module and the AudioFiles it made.
struct LoadedModule {
    void* handle;
    AudioFiles* files;
};

Result<LoadedModule, QString> loadModule() {
    QStringList reasons;
    for (const QString& candidate : moduleCandidates()) {
        if (!QFileInfo::exists(candidate))
            continue;
        void* module = dlopen(QFile::encodeName(candidate).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            reasons << QString::fromLocal8Bit(dlerror());
            continue;
        }
        using Entry = AudioFiles* (*)();
        if (auto entry = reinterpret_cast<Entry>(dlsym(module, kEntryPoint))) {
            keepLeakyLibraries();
            return LoadedModule{module, entry()};
        }
        dlclose(module);
        reasons << QStringLiteral("%1 has no %2").arg(candidate, QLatin1String(kEntryPoint));
    }
    if (reasons.isEmpty())
        reasons << QStringLiteral("%1 is not installed").arg(QLatin1String(kModuleFile));
    return fail(QStringLiteral("FFmpeg's audio module could not be loaded: %1")
                    .arg(reasons.join(QStringLiteral("; "))));
}

// The module's texts may point into its own read-only data (string literals), which goes
// away when it closes: what leaves the module is a copy of ours.
template <typename T>
Result<T, QString> ownTexts(Result<T, QString> outcome) {
    if (outcome)
        return outcome;
    return fail(QString(outcome.error().constData(), outcome.error().size()));
}

// The module's AudioFiles, held open for as long as this exists.
using ModuleUse = std::shared_ptr<AudioFiles>;

// An encoder made by the module, which keeps the module open until it is dropped.
class ModuleEncoder final : public M4AEncoder {
public:
    ModuleEncoder(ModuleUse module, std::unique_ptr<M4AEncoder> encoder)
        : module_(std::move(module)), encoder_(std::move(encoder)) {}

    Result<void, QString> append(const std::int16_t* samples, std::size_t count) override {
        return ownTexts(encoder_->append(samples, count));
    }

    Result<void, QString> finish(const std::atomic<bool>& cancelled) override {
        return ownTexts(encoder_->finish(cancelled));
    }

private:
    ModuleUse module_;  // declared first, so that the encoder's code is gone before it closes
    std::unique_ptr<M4AEncoder> encoder_;
};

class OnDemandAudioFiles final : public AudioFiles {
public:
    Result<void, QString> exportM4A(const QString& source, const QString& destination,
                                    const std::atomic<bool>& cancelled) override {
        auto module = use();
        if (!module)
            return fail(module.error());
        return ownTexts(module.value()->exportM4A(source, destination, cancelled));
    }

    Result<std::unique_ptr<M4AEncoder>, QString> startM4A(const QString& destination,
                                                          int sampleRate) override {
        auto module = use();
        if (!module)
            return fail(module.error());
        auto started = ownTexts(module.value()->startM4A(destination, sampleRate));
        if (!started)
            return started;
        return std::unique_ptr<M4AEncoder>(
            std::make_unique<ModuleEncoder>(std::move(module).value(), std::move(started).value()));
    }

    std::optional<double> duration(const QString& path) override {
        auto module = use();
        if (!module)
            return std::nullopt;
        return module.value()->duration(path);
    }

    Result<std::vector<float>, QString> monoSamples(const QString& path, int sampleRate) override {
        auto module = use();
        if (!module)
            return fail(module.error());
        return ownTexts(module.value()->monoSamples(path, sampleRate));
    }

private:
    // The module, opened when it is not; the calls run on any thread. A module that cannot
    // be loaded is said once in the log and its reason kept.
    Result<ModuleUse, QString> use() {
        const std::lock_guard lock(mutex_);
        if (!module_.handle && !failure_) {
            auto loaded = loadModule();
            if (loaded) {
                module_ = loaded.value();
            } else {
                failure_ = loaded.error();
                qCWarning(lcAudio).noquote() << *failure_;
            }
        }
        if (failure_)
            return fail(*failure_);
        ++users_;
        return ModuleUse(module_.files, [this](AudioFiles*) { release(); });
    }

    void release() {
        {
            const std::lock_guard lock(mutex_);
            --users_;
            lastUse_ = std::chrono::steady_clock::now();
        }
        changed_.notify_all();
    }

    // Closes the module once it has been unused for the idle time. The lock keeps every
    // call from starting while it closes; no pointer into the module outlives it.
    void closeWhenIdle(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        const auto unused = [this] { return module_.handle && users_ == 0; };
        while (changed_.wait(lock, stop, unused) && !stop.stop_requested()) {
            const auto since = lastUse_;
            const bool usedAgain = changed_.wait_until(lock, stop, since + systemIdleClose, [&] {
                return users_ > 0 || lastUse_ != since || !module_.handle;
            });
            if (usedAgain || stop.stop_requested())
                continue;
            if (dlclose(module_.handle) != 0)
                qCWarning(lcAudio).noquote() << "FFmpeg's audio module did not close:" << dlerror();
            module_ = {};
        }
    }

    std::mutex mutex_;
    std::condition_variable_any changed_;
    LoadedModule module_{};
    int users_ = 0;
    std::chrono::steady_clock::time_point lastUse_;
    std::optional<QString> failure_;
    // Last, so that it stops before the state it watches goes.
    std::jthread closer_{[this](std::stop_token stop) { closeWhenIdle(stop); }};
};

}  // namespace

AudioFiles& AudioFiles::system() {
    static OnDemandAudioFiles files;
    return files;
}
