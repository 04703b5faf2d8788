#include "Platform/Speech/PocketSphinxRecognizer.h"

#include <QFileInfo>
#include <atomic>
#include <cmath>
#include <utility>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <pocketsphinx.h>
#include <sphinxbase/err.h>
}

namespace {

constexpr int kDecoderRate = 16000;
constexpr const char* kSearch = "draft";

// The decoder with its model; none when the model could not be loaded. The language model is
// read apart from the decoder so that a recognition's search can be replaced by a fresh one
// over the same model.
struct Decoder {
    ps_decoder_t* ps = nullptr;
    ngram_model_t* lm = nullptr;

    explicit Decoder(const QString& folder) {
        err_set_logfp(nullptr);
        const QByteArray hmm = (folder + QStringLiteral("/en-us")).toLocal8Bit();
        const QByteArray lmFile = (folder + QStringLiteral("/en-us.lm.bin")).toLocal8Bit();
        const QByteArray dict = (folder + QStringLiteral("/cmudict-en-us.dict")).toLocal8Bit();
        if (!QFileInfo(QString::fromLocal8Bit(hmm) + QStringLiteral("/mdef")).isFile())
            return;
        // A draft is the first pass's running hypothesis: the second passes that only refine
        // the final text are left out, the acoustic scores are computed on every other frame
        // and at most 1500 models stay active per frame. On espeak-ng speech this takes a third
        // of the default search's time and gets at least as many of the words right.
        cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-dict",
                                       dict.constData(), "-logfn", "/dev/null", "-fwdflat", "no",
                                       "-bestpath", "no", "-ds", "2", "-maxhmmpf", "1500", nullptr);
        if (!config)
            return;
        ps = ps_init(config);
        if (ps)
            lm = ngram_model_read(config, lmFile.constData(), NGRAM_AUTO, ps_get_logmath(ps));
        cmd_ln_free_r(config);
        if (!lm || !renewSearch())
            ps_free(std::exchange(ps, nullptr));
    }
    ~Decoder() {
        if (ps)
            ps_free(ps);
        if (lm)
            ngram_model_free(lm);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // The search keeps every word ending of a recognition in tables that only ever grow (some
    // 15 MB after a minute of speech); a fresh one over the loaded model (a quarter of a second
    // to build) hands them back. Where it cannot be built the current one stays.
    bool renewSearch() {
        return ps_set_lm(ps, kSearch, lm) == 0 && ps_set_search(ps, kSearch) == 0;
    }

    QString hypothesis() const {
        const char* text = ps_get_hyp(ps, nullptr);
        return text ? QString::fromUtf8(text).simplified() : QString();
    }
};

// Float mono at the capture's rate to 16 kHz mono 16-bit PCM; rebuilt when the rate changes.
class Resampler {
public:
    ~Resampler() { swr_free(&swr_); }

    bool convert(const AudioBuffer& buffer, std::vector<int16_t>& out) {
        if (!prepare(buffer.sampleRate))
            return false;
        const auto frames = static_cast<int>(buffer.samples.size());
        out.resize(static_cast<size_t>(swr_get_out_samples(swr_, frames)));
        const auto* in = reinterpret_cast<const uint8_t*>(buffer.samples.data());
        auto* dest = reinterpret_cast<uint8_t*>(out.data());
        const int made = swr_convert(swr_, &dest, static_cast<int>(out.size()), &in, frames);
        if (made < 0)
            return false;
        out.resize(static_cast<size_t>(made));
        return true;
    }

private:
    bool prepare(double sampleRate) {
        const auto rate = static_cast<int>(std::lround(sampleRate));
        if (swr_ && rate == rate_)
            return true;
        swr_free(&swr_);
        rate_ = rate;
        if (rate <= 0)
            return false;
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        if (swr_alloc_set_opts2(&swr_, &mono, AV_SAMPLE_FMT_S16, kDecoderRate, &mono,
                                AV_SAMPLE_FMT_FLT, rate, 0, nullptr) < 0 ||
            swr_init(swr_) < 0) {
            swr_free(&swr_);
            return false;
        }
        return true;
    }

    SwrContext* swr_ = nullptr;
    int rate_ = 0;
};

SpeechRecognizer::Error error(int code, const char* description) {
    return {code, QString::fromUtf8(description)};
}

}  // namespace

struct PocketSphinxRecognizer::Job {
    std::shared_ptr<SpeechAudioRequest> request;
    RecognitionHandler handler;
    std::atomic<bool> cancelled{false};

    // The handler's arguments are made right at the call: an empty optional passed through one
    // more parameter and moved on reads, to g++ 12 at -O3, as an uninitialised result.
    void reportResult(const QString& text, bool isFinal) {
        if (!cancelled)
            handler(RecognizedText{text, isFinal}, std::nullopt);
    }
    void reportFailure(int code, const char* description) {
        if (!cancelled)
            handler(std::nullopt, error(code, description));
    }

    void recognize(Decoder& decoder) {
        if (!decoder.ps)
            return reportFailure(modelUnavailable, "The speech model could not be loaded.");
        if (ps_start_utt(decoder.ps) < 0)
            return reportFailure(decodingFailed, "The speech recognizer could not start.");
        Resampler resampler;
        std::vector<int16_t> pcm;
        QString last;
        for (;;) {
            const std::vector<AudioBuffer> buffers = request->takeBuffers();
            if (buffers.empty())
                break;
            for (const AudioBuffer& buffer : buffers) {
                if (!resampler.convert(buffer, pcm)) {
                    ps_end_utt(decoder.ps);
                    return reportFailure(audioUnreadable,
                                         "The captured audio could not be converted for the "
                                         "speech recognizer.");
                }
                ps_process_raw(decoder.ps, pcm.data(), pcm.size(), FALSE, FALSE);
            }
            const QString text = decoder.hypothesis();
            if (text != last && !text.isEmpty()) {
                last = text;
                reportResult(text, false);
            }
        }
        ps_end_utt(decoder.ps);
        if (request->interrupted())
            return;
        const QString text = decoder.hypothesis();
        if (text.isEmpty())
            reportFailure(noSpeech, "No speech was recognized.");
        else
            reportResult(text, true);
    }
};

namespace {

class PocketSphinxTask final : public SpeechRecognitionTask {
public:
    explicit PocketSphinxTask(std::shared_ptr<PocketSphinxRecognizer::Job> job)
        : job_(std::move(job)) {}
    ~PocketSphinxTask() override { cancel(); }

    void cancel() override {
        job_->cancelled = true;
        job_->request->interrupt();
    }

private:
    std::shared_ptr<PocketSphinxRecognizer::Job> job_;
};

}  // namespace

QString PocketSphinxRecognizer::defaultModelFolder() {
    return QStringLiteral("/usr/share/pocketsphinx/model/en-us");
}

PocketSphinxRecognizer::PocketSphinxRecognizer(QString modelFolder)
    : queue_(std::make_shared<Queue>()),
      worker_([queue = queue_, folder = std::move(modelFolder)] { run(queue, folder); }) {}

PocketSphinxRecognizer::~PocketSphinxRecognizer() {
    bool loaded = false;
    {
        std::lock_guard guard(queue_->lock);
        queue_->shuttingDown = true;
        loaded = queue_->loaded;
        for (const auto& job : queue_->jobs)
            job->request->interrupt();
    }
    queue_->queued.notify_all();
    if (loaded)
        worker_.join();
    else
        worker_.detach();
}

std::unique_ptr<SpeechRecognitionTask> PocketSphinxRecognizer::recognitionTask(
    std::shared_ptr<SpeechAudioRequest> request, RecognitionHandler handler) {
    auto job = std::make_shared<Job>();
    job->request = std::move(request);
    job->handler = std::move(handler);
    {
        std::lock_guard guard(queue_->lock);
        queue_->jobs.push_back(job);
    }
    queue_->queued.notify_one();
    return std::make_unique<PocketSphinxTask>(std::move(job));
}

void PocketSphinxRecognizer::run(const std::shared_ptr<Queue>& queue, const QString& modelFolder) {
    // The model loads once, before the first recognition.
    Decoder decoder(modelFolder);
    {
        std::lock_guard guard(queue->lock);
        queue->loaded = true;
    }
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock guard(queue->lock);
            queue->queued.wait(guard, [&] { return queue->shuttingDown || !queue->jobs.empty(); });
            if (queue->shuttingDown)
                return;
            job = std::move(queue->jobs.front());
            queue->jobs.pop_front();
        }
        if (job->cancelled)
            continue;
        job->recognize(decoder);
        // What the recognition's search grew goes back while nothing waits; a recognition
        // queued behind it goes first, and the search is renewed after it.
        if (decoder.ps && !hasWork(*queue))
            decoder.renewSearch();
    }
}

bool PocketSphinxRecognizer::hasWork(Queue& queue) {
    std::lock_guard guard(queue.lock);
    return queue.shuttingDown || !queue.jobs.empty();
}

std::unique_ptr<SpeechRecognizer> SpeechRecognizer::forLocale(const QLocale& locale) {
    // The model speaks English; the C locale's messages are English too.
    if (locale.language() != QLocale::English && locale.language() != QLocale::C)
        return nullptr;
    return std::make_unique<PocketSphinxRecognizer>();
}
