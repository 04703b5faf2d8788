// The FFmpeg module's AudioFiles: FFmpeg's native AAC encoder in the ipod (m4a) muxer, with
// libswresample bringing any input to the encoder's planar float mono.

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "Platform/Audio/AudioFiles.h"
#include "Platform/Audio/FfmpegHandles.h"
#include "Platform/Audio/FfmpegMonoReader.h"

namespace {

using namespace ffmpeg;

// Speech in mono: 64 kbit/s keeps a long take far below the upload cap.
constexpr std::int64_t kAacBitRate = 64000;

// A sample rate the AAC encoder accepts: the source's own when listed, else 48 kHz.
int encoderRate(const AVCodec* encoder, int sourceRate) {
    for (const int* rate = encoder->supported_samplerates; rate && *rate; ++rate)
        if (*rate == sourceRate)
            return sourceRate;
    return 48000;
}

// The audio each writer is fed: its channels, sample format and rate.
struct InputFormat {
    AVChannelLayout* layout;
    AVSampleFormat sampleFormat;
    int sampleRate;
};

// The encoding half of every m4a: resamples what it is given to the encoder's format,
// re-frames it to the encoder's frame size and muxes the AAC packets into the file.
class AacM4AWriter {
public:
    Result<void, QString> open(const QString& destination, const InputFormat& input) {
        const AVCodec* encoder = avcodec_find_encoder_by_name("aac");
        if (!encoder)
            return fail(QStringLiteral("no AAC encoder"));
        encoder_.reset(avcodec_alloc_context3(encoder));
        encoder_->sample_fmt = AV_SAMPLE_FMT_FLTP;
        encoder_->sample_rate = encoderRate(encoder, input.sampleRate);
        av_channel_layout_default(&encoder_->ch_layout, 1);
        encoder_->bit_rate = kAacBitRate;
        encoder_->time_base = AVRational{1, encoder_->sample_rate};

        AVFormatContext* raw = nullptr;
        const QByteArray path = QFile::encodeName(destination);
        if (int code = avformat_alloc_output_context2(&raw, nullptr, "ipod", path.constData());
            code < 0)
            return fail(describe(code));
        output_.reset(raw);
        if (output_->oformat->flags & AVFMT_GLOBALHEADER)
            encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (int code = avcodec_open2(encoder_.get(), encoder, nullptr); code < 0)
            return fail(describe(code));
        AVStream* stream = avformat_new_stream(output_.get(), nullptr);
        avcodec_parameters_from_context(stream->codecpar, encoder_.get());
        stream->time_base = encoder_->time_base;
        if (int code = avio_open(&output_->pb, path.constData(), AVIO_FLAG_WRITE); code < 0)
            return fail(describe(code));
        if (int code = avformat_write_header(output_.get(), nullptr); code < 0)
            return fail(describe(code));

        SwrContext* resampler = nullptr;
        if (int code = swr_alloc_set_opts2(&resampler, &encoder_->ch_layout, encoder_->sample_fmt,
                                           encoder_->sample_rate, input.layout, input.sampleFormat,
                                           input.sampleRate, 0, nullptr);
            code < 0)
            return fail(describe(code));
        resampler_.reset(resampler);
        if (int code = swr_init(resampler); code < 0)
            return fail(describe(code));
        fifo_.reset(av_audio_fifo_alloc(encoder_->sample_fmt, 1, encoder_->frame_size));
        return {};
    }

    // Encodes every whole frame of what has arrived so far.
    Result<void, QString> add(const uint8_t* const* planes, int samples) {
        if (auto queued = resampleIntoFifo(planes, samples); !queued)
            return queued;
        return encodeWholeFrames(false);
    }

    Result<void, QString> finish() {
        if (auto drained = resampleIntoFifo(nullptr, 0); !drained)
            return drained;
        if (auto sent = encodeWholeFrames(true); !sent)
            return sent;
        if (auto flushed = encode(nullptr); !flushed)
            return flushed;
        if (int code = av_write_trailer(output_.get()); code < 0)
            return fail(describe(code));
        return {};
    }

private:
    // No planes drain what the resampler still holds.
    Result<void, QString> resampleIntoFifo(const uint8_t* const* input, int inSamples) {
        const int capacity = swr_get_out_samples(resampler_.get(), inSamples);
        if (capacity <= 0)
            return {};
        uint8_t* planes[1] = {};
        if (int code = av_samples_alloc(planes, nullptr, 1, capacity, encoder_->sample_fmt, 0);
            code < 0)
            return fail(describe(code));
        const int converted = swr_convert(resampler_.get(), planes, capacity,
                                          const_cast<const uint8_t**>(input), inSamples);
        const bool ok =
            converted >= 0 && av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(planes),
                                                  converted) >= converted;
        av_freep(&planes[0]);
        if (!ok)
            return fail(describe(converted < 0 ? converted : AVERROR(ENOMEM)));
        return {};
    }

    // Sends the queued samples in encoder-sized frames; at the end also the short rest.
    Result<void, QString> encodeWholeFrames(bool final) {
        const int frameSize = encoder_->frame_size;
        while (av_audio_fifo_size(fifo_.get()) >= frameSize ||
               (final && av_audio_fifo_size(fifo_.get()) > 0)) {
            const int count = std::min(av_audio_fifo_size(fifo_.get()), frameSize);
            Frame frame(av_frame_alloc());
            frame->nb_samples = count;
            frame->format = encoder_->sample_fmt;
            frame->sample_rate = encoder_->sample_rate;
            av_channel_layout_copy(&frame->ch_layout, &encoder_->ch_layout);
            if (int code = av_frame_get_buffer(frame.get(), 0); code < 0)
                return fail(describe(code));
            av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->data), count);
            frame->pts = nextPts_;
            nextPts_ += count;
            if (auto sent = encode(frame.get()); !sent)
                return sent;
        }
        return {};
    }

    // A null frame flushes the encoder.
    Result<void, QString> encode(const AVFrame* frame) {
        if (int code = avcodec_send_frame(encoder_.get(), frame); code < 0)
            return fail(describe(code));
        Packet packet(av_packet_alloc());
        for (;;) {
            const int code = avcodec_receive_packet(encoder_.get(), packet.get());
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
                return {};
            if (code < 0)
                return fail(describe(code));
            av_packet_rescale_ts(packet.get(), encoder_->time_base, output_->streams[0]->time_base);
            packet->stream_index = 0;
            if (int written = av_interleaved_write_frame(output_.get(), packet.get()); written < 0)
                return fail(describe(written));
        }
    }

    Output output_;
    Codec encoder_;
    Resampler resampler_;
    Fifo fifo_;
    std::int64_t nextPts_ = 0;
};

// One export of a file: decodes the source and feeds its audio to a writer.
class M4AExport {
public:
    M4AExport(const std::atomic<bool>& cancelled) : cancelled_(cancelled) {}

    Result<void, QString> run(const QString& source, const QString& destination) {
        auto input = openInput(source);
        if (!input)
            return fail(input.error());
        input_ = std::move(input).value();
        if (auto opened = openDecoder(); !opened)
            return opened;
        if (auto opened = writer_.open(
                destination, {&decoder_->ch_layout, decoder_->sample_fmt, decoder_->sample_rate});
            !opened)
            return opened;
        if (auto done = transcode(); !done)
            return done;
        return writer_.finish();
    }

private:
    Result<void, QString> openDecoder() {
        const AVCodec* decoder = nullptr;
        streamIndex_ = av_find_best_stream(input_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (streamIndex_ < 0 || !decoder)
            return fail(QStringLiteral("no audio stream"));
        decoder_.reset(avcodec_alloc_context3(decoder));
        avcodec_parameters_to_context(decoder_.get(), input_->streams[streamIndex_]->codecpar);
        if (int code = avcodec_open2(decoder_.get(), decoder, nullptr); code < 0)
            return fail(describe(code));
        return {};
    }

    Result<void, QString> transcode() {
        Packet packet(av_packet_alloc());
        Frame frame(av_frame_alloc());
        bool inputDone = false;
        while (!inputDone) {
            if (cancelled_)
                return fail(QStringLiteral("cancelled"));
            const int read = av_read_frame(input_.get(), packet.get());
            inputDone = read < 0;
            if (!inputDone && packet->stream_index != streamIndex_) {
                av_packet_unref(packet.get());
                continue;
            }
            avcodec_send_packet(decoder_.get(), inputDone ? nullptr : packet.get());
            av_packet_unref(packet.get());
            while (avcodec_receive_frame(decoder_.get(), frame.get()) == 0) {
                if (auto added = writer_.add(frame->extended_data, frame->nb_samples); !added)
                    return added;
                av_frame_unref(frame.get());
            }
        }
        return {};
    }

    const std::atomic<bool>& cancelled_;
    Input input_;
    Codec decoder_;
    AacM4AWriter writer_;
    int streamIndex_ = -1;
};

// An m4a written while the take records: 16-bit mono samples straight into a writer.
class FfmpegM4AEncoder final : public M4AEncoder {
public:
    explicit FfmpegM4AEncoder(QString destination) : destination_(std::move(destination)) {}

    ~FfmpegM4AEncoder() override {
        if (closed_)
            return;
        writer_.reset();
        QFile::remove(destination_);
    }

    Result<void, QString> open(int sampleRate) {
        AVChannelLayout mono;
        av_channel_layout_default(&mono, 1);
        return writer_->open(destination_, {&mono, AV_SAMPLE_FMT_S16, sampleRate});
    }

    Result<void, QString> append(const std::int16_t* samples, std::size_t count) override {
        if (closed_)
            return fail(QStringLiteral("the m4a is already finished"));
        const auto* plane = reinterpret_cast<const uint8_t*>(samples);
        return writer_->add(&plane, int(count));
    }

    Result<void, QString> finish(const std::atomic<bool>& cancelled) override {
        if (closed_)
            return fail(QStringLiteral("the m4a is already finished"));
        Result<void, QString> finished =
            cancelled ? fail(QStringLiteral("cancelled")) : writer_->finish();
        writer_.reset();
        closed_ = true;
        if (!finished)
            QFile::remove(destination_);
        return finished;
    }

private:
    QString destination_;
    std::unique_ptr<AacM4AWriter> writer_ = std::make_unique<AacM4AWriter>();
    bool closed_ = false;
};

class FfmpegAudioFiles final : public AudioFiles {
public:
    // The encoder's statistics would go to stderr; our own log says what matters.
    FfmpegAudioFiles() { av_log_set_level(AV_LOG_ERROR); }

    Result<void, QString> exportM4A(const QString& source, const QString& destination,
                                    const std::atomic<bool>& cancelled) override {
        Result<void, QString> outcome = [&] {
            M4AExport job(cancelled);
            return job.run(source, destination);
        }();
        if (!outcome)
            QFile::remove(destination);
        return outcome;
    }

    Result<std::unique_ptr<M4AEncoder>, QString> startM4A(const QString& destination,
                                                          int sampleRate) override {
        auto encoder = std::make_unique<FfmpegM4AEncoder>(destination);
        if (auto opened = encoder->open(sampleRate); !opened)
            return fail(opened.error());
        return std::unique_ptr<M4AEncoder>(std::move(encoder));
    }

    Result<std::vector<float>, QString> monoSamples(const QString& path, int sampleRate) override {
        return FfmpegMonoReader().read(path, sampleRate);
    }

    std::optional<double> duration(const QString& path) override {
        auto input = openInput(path);
        if (!input)
            return std::nullopt;
        AVFormatContext* context = input.value().get();
        const int index = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (index >= 0 && context->streams[index]->duration != AV_NOPTS_VALUE)
            return double(context->streams[index]->duration) *
                   av_q2d(context->streams[index]->time_base);
        if (context->duration != AV_NOPTS_VALUE)
            return double(context->duration) / AV_TIME_BASE;
        return std::nullopt;
    }
};

}  // namespace

// The module's one entry point; OnDemandAudioFiles looks it up by this name.
extern "C" Q_DECL_EXPORT AudioFiles* voxmireFfmpegAudioFiles() {
    static FfmpegAudioFiles files;
    return &files;
}
