#include "Platform/Audio/FfmpegMonoReader.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

using namespace ffmpeg;

Result<std::vector<float>, QString> FfmpegMonoReader::read(const QString& path, int sampleRate) {
    if (auto opened = open(path, sampleRate); !opened)
        return fail(opened.error());
    Packet packet(av_packet_alloc());
    Frame frame(av_frame_alloc());
    while (av_read_frame(input_.get(), packet.get()) >= 0) {
        if (packet->stream_index == stream_) {
            if (int code = avcodec_send_packet(decoder_.get(), packet.get()); code < 0)
                return fail(describe(code));
            if (auto drained = drain(frame.get()); !drained)
                return fail(drained.error());
        }
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(decoder_.get(), nullptr);
    if (auto drained = drain(frame.get()); !drained)
        return fail(drained.error());
    if (auto flushed = convert(nullptr); !flushed)
        return fail(flushed.error());
    return std::move(samples_);
}

Result<void, QString> FfmpegMonoReader::open(const QString& path, int sampleRate) {
    auto opened = openInput(path);
    if (!opened)
        return fail(opened.error());
    input_ = std::move(opened).value();
    const AVCodec* codec = nullptr;
    stream_ = av_find_best_stream(input_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream_ < 0)
        return fail(describe(stream_));
    decoder_.reset(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder_.get(), input_->streams[stream_]->codecpar);
    if (int code = avcodec_open2(decoder_.get(), codec, nullptr); code < 0)
        return fail(describe(code));
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* resampler = nullptr;
    if (int code = swr_alloc_set_opts2(&resampler, &mono, AV_SAMPLE_FMT_FLT, sampleRate,
                                       &decoder_->ch_layout, decoder_->sample_fmt,
                                       decoder_->sample_rate, 0, nullptr);
        code < 0)
        return fail(describe(code));
    resampler_.reset(resampler);
    if (int code = swr_init(resampler); code < 0)
        return fail(describe(code));
    return {};
}

Result<void, QString> FfmpegMonoReader::drain(AVFrame* frame) {
    while (avcodec_receive_frame(decoder_.get(), frame) == 0) {
        auto converted = convert(frame);
        av_frame_unref(frame);
        if (!converted)
            return converted;
    }
    return {};
}

Result<void, QString> FfmpegMonoReader::convert(const AVFrame* frame) {
    const int inputCount = frame ? frame->nb_samples : 0;
    const int room = swr_get_out_samples(resampler_.get(), inputCount);
    if (room <= 0)
        return {};
    const size_t start = samples_.size();
    samples_.resize(start + size_t(room));
    auto* out = reinterpret_cast<uint8_t*>(samples_.data() + start);
    const int written = swr_convert(
        resampler_.get(), &out, room,
        frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, inputCount);
    if (written < 0)
        return fail(describe(written));
    samples_.resize(start + size_t(written));
    return {};
}
