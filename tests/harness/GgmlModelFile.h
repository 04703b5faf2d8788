#pragma once

#include <QByteArray>
#include <QList>
#include <QtEndian>
#include <algorithm>
#include <array>

// A small ggml Whisper model file written field by field in the layout whisper.cpp's loader
// reads, its headers sound by default (the generated test model's hyper-parameters, a short
// vocabulary, a float tensor, a 5-bit quantized one and a large float one that makes up the
// bytes the hyper-parameters imply), so that a test can spoil one field at a time. Its
// weights are zeros and its tensors are not the model's: whisper.cpp itself would refuse it
// after reading, our header check passes it.
struct GgmlModelFile {
    struct Tensor {
        qint32 dimensions;
        QList<qint32> extents;  // fastest first
        qint32 nameBytes;
        QByteArray name;
        qint32 type;
        QByteArray data;

        static Tensor of(QByteArray name, QList<qint32> extents, qint32 type, qint64 dataBytes) {
            const auto dimensions = qint32(extents.size());
            const auto nameBytes = qint32(name.size());
            return {dimensions, std::move(extents),         nameBytes, std::move(name),
                    type,       QByteArray(dataBytes, '\0')};
        }
    };

    quint32 magic = 0x67676d6c;
    // n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer, n_text_ctx,
    // n_text_state, n_text_head, n_text_layer, n_mels, ftype
    std::array<qint32, 11> hyperParameters{51865, 1500, 64, 2, 1, 32, 64, 2, 1, 80, 1};
    qint32 melBands = 80;
    qint32 fftBins = 201;
    qint32 tokenCount = 3;
    QList<QByteArray> tokens{" a", " b", " c"};
    QList<Tensor> tensors{
        Tensor::of("encoder.ln_post.weight", {64}, 0, 64 * 4),
        Tensor::of("decoder.blocks.0.attn.query.weight", {64, 64}, 6, 64 * 64 / 32 * 22),
        // 7.68 MB, where the model needs some 7.4 MB
        Tensor::of("decoder.token_embedding.weight", {64, 30000}, 0, 64 * 30000 * 4)};

    static QByteArray int32(qint32 value) {
        QByteArray bytes(4, Qt::Uninitialized);
        qToLittleEndian(value, bytes.data());
        return bytes;
    }

    QByteArray bytes() const {
        QByteArray out = int32(qint32(magic));
        for (qint32 value : hyperParameters)
            out += int32(value);
        out += int32(melBands) + int32(fftBins);
        // At most the sound size: a spoiled count must not make the test allocate its claim.
        out += QByteArray(qsizetype(std::clamp(melBands, 0, 128)) * std::clamp(fftBins, 0, 201) * 4,
                          '\0');
        out += int32(tokenCount);
        for (const QByteArray& token : tokens)
            out += int32(qint32(token.size())) + token;
        for (const Tensor& tensor : tensors) {
            out += int32(tensor.dimensions) + int32(tensor.nameBytes) + int32(tensor.type);
            for (qint32 extent : tensor.extents)
                out += int32(extent);
            out += tensor.name + tensor.data;
        }
        return out;
    }

    // No vocabulary, then a tensor header claiming 200 dimensions followed by 'A's: whisper.cpp's
    // loader would write 200 extents into an array of four on its stack.
    static QByteArray tensorWithTwoHundredDimensions() {
        GgmlModelFile file;
        file.tokenCount = 0;
        file.tokens.clear();
        file.tensors = {Tensor{200, QList<qint32>(200, 0x41414141), 8, "AAAAAAAA", 0, {}}};
        return file.bytes();
    }
};
