// The WhisperRecognizer on whisper.cpp: one context per loaded model, decoded on the CPU.

#include <whisper.h>

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <mutex>

#include "Platform/Log.h"
#include "Platform/Speech/GgmlModelCheck.h"
#include "Platform/Speech/ModelLoadMark.h"
#include "Platform/Speech/ModelTrialLoad.h"
#include "Platform/Speech/WhisperRecognizer.h"

namespace {

// The library's own console output is dropped; only its errors reach our log.
void logLibraryLine(ggml_log_level level, const char* text, void*) {
    if (level == GGML_LOG_LEVEL_ERROR)
        qCWarning(lcTranscribe).noquote()
            << "[local] whisper.cpp:" << QString::fromUtf8(text).trimmed();
}

void quietLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { whisper_log_set(logLibraryLine, nullptr); });
}

// whisper.cpp reads the model from the very file that our check read, so no other file can
// take its place in between.
whisper_context* loadFrom(QFile& file) {
    whisper_model_loader loader{};
    loader.context = &file;
    loader.read = [](void* context, void* output, size_t size) {
        static_cast<QFile*>(context)->read(static_cast<char*>(output), qint64(size));
        return size;
    };
    loader.eof = [](void* context) { return static_cast<QFile*>(context)->atEnd(); };
    loader.close = [](void*) {};
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = false;
    return whisper_init_with_params(&loader, params);
}

using LoadError = WhisperRecognizer::LoadError;

// The model file opened and its headers checked: whisper.cpp then reads that open file.
Result<void, LoadError> openChecked(QFile& file) {
    const QString modelFile = file.fileName();
    if (!QFileInfo(modelFile).isFile())
        return fail(LoadError{QStringLiteral("the model file %1 is missing").arg(modelFile)});
    if (!file.open(QIODevice::ReadOnly))
        return fail(LoadError{QStringLiteral("the model file %1 can't be read: %2")
                                  .arg(modelFile, file.errorString())});
    if (auto checked = GgmlModelCheck::check(file); !checked)
        return fail(LoadError{
            QStringLiteral("the model file %1 is damaged: %2").arg(modelFile, checked.error()),
            true});
    return {};
}

// An earlier load of the file ended its process, through the file or from outside: a load
// of it in a child process tells which before this process loads it again.
Result<void, LoadError> loadElsewhere(const QFile& file, const QString& trialProgram) {
    qCWarning(lcTranscribe).noquote()
        << "[local] an earlier load of the model ended its process; trying it in a separate one";
    const auto tried = ModelTrialLoad::run(trialProgram, file.handle());
    if (tried)
        return {};
    const auto& refusal = tried.error();
    const QString outcome =
        refusal.damaged ? QStringLiteral("is damaged") : QStringLiteral("can't be loaded");
    return fail(LoadError{
        QStringLiteral("the model file %1 %2: %3").arg(file.fileName(), outcome, refusal.reason),
        refusal.damaged});
}

bool abortRequested(void* flag) {
    return static_cast<const std::atomic<bool>*>(flag)->load();
}

class WhisperCppRecognizer final : public WhisperRecognizer {
public:
    explicit WhisperCppRecognizer(whisper_context* context) : context_(context) {}
    ~WhisperCppRecognizer() override { whisper_free(context_); }

    Result<std::vector<Transcript>, QString> transcribe(const std::vector<float>& samples,
                                                        const DecodeOptions& options,
                                                        const std::atomic<bool>& abort) override {
        const QByteArray language = options.language.toUtf8();
        whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
        params.n_threads = options.threads;
        params.translate = false;
        params.language = language.constData();
        params.detect_language = false;
        params.no_timestamps = false;
        params.token_timestamps = false;
        params.suppress_blank = false;
        params.temperature = options.temperature;
        params.temperature_inc = options.temperatureIncrement;
        params.entropy_thold = options.entropyThreshold;
        params.logprob_thold = options.logProbabilityThreshold;
        params.no_speech_thold = options.noSpeechThreshold;
        params.print_progress = false;
        params.print_realtime = false;
        params.print_timestamps = false;
        params.print_special = false;
        params.abort_callback = abortRequested;
        params.abort_callback_user_data = const_cast<std::atomic<bool>*>(&abort);

        const int code = whisper_full(context_, params, samples.data(), int(samples.size()));
        if (abort.load())
            return fail(QStringLiteral("the decode took too long and was stopped"));
        if (code != 0)
            return fail(
                QStringLiteral("whisper.cpp could not decode the audio (code %1)").arg(code));
        return std::vector<Transcript>{collect()};
    }

private:
    Transcript collect() const {
        Transcript transcript;
        QStringList texts;
        const int count = whisper_full_n_segments(context_);
        for (int i = 0; i < count; ++i) {
            Segment segment;
            segment.text = QString::fromUtf8(whisper_full_get_segment_text(context_, i));
            // whisper.cpp counts segment times in hundredths of a second
            segment.start = float(whisper_full_get_segment_t0(context_, i)) / 100.0f;
            segment.end = float(whisper_full_get_segment_t1(context_, i)) / 100.0f;
            texts << segment.text;
            transcript.segments.push_back(segment);
        }
        transcript.text = texts.join(QString());
        return transcript;
    }

    whisper_context* context_;
};

// whisper.cpp's load of the checked file.
WhisperRecognizer::Loaded loadOpened(QFile& file) {
    whisper_context* context = file.seek(0) ? loadFrom(file) : nullptr;
    if (!context)
        return fail(LoadError{
            QStringLiteral("whisper.cpp could not read the model file %1").arg(file.fileName())});
    return std::unique_ptr<WhisperRecognizer>(new WhisperCppRecognizer(context));
}

}  // namespace

WhisperRecognizer::Loaded WhisperRecognizer::load(const QString& modelFile,
                                                  const QString& trialProgram) {
    quietLibrary();
    QFile file(modelFile);
    if (auto opened = openChecked(file); !opened)
        return fail(opened.error());
    // Cleared once whisper.cpp returns, however the load went.
    auto mark = ModelLoadMark::place(modelFile);
    if (!mark)
        return fail(LoadError{
            QStringLiteral("the model file %1 can't be loaded: %2").arg(modelFile, mark.error())});
    if (mark.value().earlierLoadEnded())
        if (auto tried = loadElsewhere(file, trialProgram); !tried) {
            mark.value().leave();
            return fail(tried.error());
        }
    return loadOpened(file);
}

std::optional<int> WhisperRecognizer::trialLoadIfAsked(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], ModelTrialLoad::argument) != 0)
        return std::nullopt;
    quietLibrary();
    QFile file(QFile::decodeName(argv[2]));
    return openChecked(file) && loadOpened(file) ? 0 : 1;
}

int WhisperRecognizer::defaultThreads() {
    return std::clamp(QThread::idealThreadCount(), 1, 4);
}
