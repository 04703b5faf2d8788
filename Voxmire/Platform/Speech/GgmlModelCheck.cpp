#include "Platform/Speech/GgmlModelCheck.h"

#include <QBuffer>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>

namespace {

constexpr quint32 kMagic = 0x67676d6c;  // "ggml"
// The loader's mel spectrogram has 1 + 400 / 2 frequency bins and reads that many per filter.
constexpr qint32 kFftBins = 201;
// The longest token of the real vocabularies is far shorter; the bound keeps a hostile length
// from becoming an allocation of gigabytes.
constexpr qint64 kMaxTokenBytes = 1024;
// ggml's own limit on a tensor's name.
constexpr qint64 kMaxNameBytes = 64;
constexpr qint32 kMaxDimensions = 4;

// The tensor types a Whisper model file carries: ggml's id, elements per block, bytes per block.
struct TensorType {
    qint32 id;
    qint64 blockElements;
    qint64 blockBytes;
};
constexpr std::array<TensorType, 12> kTensorTypes{{
    {0, 1, 4},       // F32
    {1, 1, 2},       // F16
    {2, 32, 18},     // Q4_0
    {3, 32, 20},     // Q4_1
    {6, 32, 22},     // Q5_0
    {7, 32, 24},     // Q5_1
    {8, 32, 34},     // Q8_0
    {10, 256, 84},   // Q2_K
    {11, 256, 110},  // Q3_K
    {12, 256, 144},  // Q4_K
    {13, 256, 176},  // Q5_K
    {14, 256, 210},  // Q6_K
}};
// The file types (less the quantization version, in thousands) whose weights are one of those
// types, with the type of their weight matrices. Any other value makes ggml abort the process.
struct FileType {
    qint32 id;
    qint32 weights;
};
constexpr std::array<FileType, 12> kFileTypes{{
    {0, 0},
    {1, 1},
    {2, 2},
    {3, 3},
    {7, 8},
    {8, 6},
    {9, 7},
    {10, 10},
    {11, 11},
    {12, 12},
    {13, 13},
    {14, 14},
}};
constexpr qint32 kQuantizationVersionFactor = 1000;

struct Range {
    const char* name;
    qint32 low;
    qint32 high;
};
// The hyper-parameters in the file's order, each with the range of the real models' shapes
// (and of the small ones the tests generate). The vocabulary size also fixes where the special
// tokens and the language tokens lie, which the decoder indexes without a check.
constexpr std::array<Range, 10> kHyperParameters{{
    {"n_vocab", 51864, 51866},
    {"n_audio_ctx", 1500, 1500},
    {"n_audio_state", 1, 1280},
    {"n_audio_head", 1, 64},
    {"n_audio_layer", 1, 32},
    {"n_text_ctx", 1, 448},
    {"n_text_state", 1, 1280},
    {"n_text_head", 1, 64},
    {"n_text_layer", 1, 32},
    {"n_mels", 80, 128},
}};
// Mel bands between those two exist in no model.
constexpr std::array<qint32, 2> kMelBands{80, 128};
enum Parameter {
    nVocab,
    nAudioCtx,
    nAudioState,
    nAudioHead,
    nAudioLayer,
    nTextCtx,
    nTextState,
    nTextHead,
    nTextLayer,
    nMels
};

// Little-endian fields from the device, counting what is left of it. The headers are read
// in large blocks: the vocabulary alone is some 100,000 small fields, and a device read or
// seek for each of them costs more than the rest of the check.
class Reader {
public:
    explicit Reader(QIODevice& device) : device_(device), left_(device.size() - device.pos()) {}

    qint64 left() const { return left_; }

    std::optional<qint32> int32() {
        char bytes[4];
        if (left_ < 4 || !take(bytes, 4))
            return std::nullopt;
        left_ -= 4;
        return qFromLittleEndian<qint32>(bytes);
    }

    // Moves past `bytes` bytes; false when the file ends first.
    bool skip(qint64 bytes) {
        if (bytes < 0 || bytes > left_)
            return false;
        const qint64 buffered = std::min(bytes, qint64(block_.size()) - at_);
        at_ += buffered;
        if (bytes > buffered && !device_.seek(device_.pos() + bytes - buffered))
            return false;
        left_ -= bytes;
        return true;
    }

private:
    static constexpr qint64 kBlockBytes = 64 * 1024;

    // Copies the next `count` bytes out of the block, reading further blocks as it empties.
    bool take(char* into, qint64 count) {
        while (count > 0) {
            if (at_ == block_.size() && !refill())
                return false;
            const qint64 part = std::min(count, qint64(block_.size()) - at_);
            std::memcpy(into, block_.constData() + at_, size_t(part));
            at_ += part;
            into += part;
            count -= part;
        }
        return true;
    }

    // Replaces the emptied block with the device's next bytes, no further than the file's end.
    bool refill() {
        block_.resize(qsizetype(std::min(kBlockBytes, left_)));
        const qint64 got = device_.read(block_.data(), block_.size());
        block_.resize(qsizetype(std::max<qint64>(got, 0)));
        at_ = 0;
        return got > 0;
    }

    QIODevice& device_;
    qint64 left_;
    QByteArray block_;
    qint64 at_ = 0;
};

// What the hyper-parameters say of the model, once each is in range.
struct Model {
    std::array<qint32, 10> values{};
    const TensorType* weights = nullptr;  // the type of the weight matrices
};

const TensorType* tensorType(qint32 id) {
    const auto type = std::find_if(kTensorTypes.begin(), kTensorTypes.end(),
                                   [&](const TensorType& t) { return t.id == id; });
    return type == kTensorTypes.end() ? nullptr : &*type;
}

Failure<QString> outOfRange(const char* name, qint32 value) {
    return fail(QStringLiteral("hyper-parameter %1 = %2 is out of range")
                    .arg(QLatin1String(name))
                    .arg(value));
}

Result<void, QString> checkHyperParameters(Reader& in, Model& model) {
    auto& values = model.values;
    for (size_t i = 0; i < kHyperParameters.size(); ++i) {
        const Range& range = kHyperParameters[i];
        const auto value = in.int32();
        if (!value)
            return fail(QStringLiteral("the file ends inside its hyper-parameters"));
        if (*value < range.low || *value > range.high)
            return outOfRange(range.name, *value);
        values[i] = *value;
    }
    if (std::find(kMelBands.begin(), kMelBands.end(), values[nMels]) == kMelBands.end())
        return outOfRange(kHyperParameters[nMels].name, values[nMels]);
    if (values[nAudioState] != values[nTextState])
        return fail(QStringLiteral("the audio and text widths differ"));
    if (values[nAudioState] % values[nAudioHead] != 0 ||
        values[nTextState] % values[nTextHead] != 0)
        return fail(QStringLiteral("the attention heads don't divide the width"));
    const auto fileType = in.int32();
    if (!fileType)
        return fail(QStringLiteral("the file ends inside its hyper-parameters"));
    const auto known = std::find_if(kFileTypes.begin(), kFileTypes.end(), [&](const FileType& t) {
        return t.id == *fileType % kQuantizationVersionFactor;
    });
    if (*fileType < 0 || known == kFileTypes.end())
        return fail(QStringLiteral("file type %1 is unknown").arg(*fileType));
    model.weights = tensorType(known->weights);
    // The loader sizes a quantized row as whole blocks.
    if (values[nAudioState] % model.weights->blockElements != 0)
        return fail(QStringLiteral("the width %1 doesn't fill whole blocks of the weights' type")
                        .arg(values[nAudioState]));
    return {};
}

// The tensors of one layer, each as a multiple of the width: columns (the fastest extent)
// and rows, none for a vector. Vectors are 32-bit floats, matrices of the weights' type.
struct LayerTensor {
    const char* name;
    qint32 columns;
    qint32 rows;
};
constexpr std::array<LayerTensor, 15> kLayer{{
    {"mlp_ln.weight", 1, 0},
    {"mlp_ln.bias", 1, 0},
    {"mlp.0.weight", 1, 4},
    {"mlp.0.bias", 4, 0},
    {"mlp.2.weight", 4, 1},
    {"mlp.2.bias", 1, 0},
    {"attn_ln.weight", 1, 0},
    {"attn_ln.bias", 1, 0},
    {"attn.query.weight", 1, 1},
    {"attn.query.bias", 1, 0},
    {"attn.key.weight", 1, 1},
    {"attn.value.weight", 1, 1},
    {"attn.value.bias", 1, 0},
    {"attn.out.weight", 1, 1},
    {"attn.out.bias", 1, 0},
}};
// What a decoder layer has besides.
constexpr std::array<LayerTensor, 9> kCrossAttention{{
    {"cross_attn_ln.weight", 1, 0},
    {"cross_attn_ln.bias", 1, 0},
    {"cross_attn.query.weight", 1, 1},
    {"cross_attn.query.bias", 1, 0},
    {"cross_attn.key.weight", 1, 1},
    {"cross_attn.value.weight", 1, 1},
    {"cross_attn.value.bias", 1, 0},
    {"cross_attn.out.weight", 1, 1},
    {"cross_attn.out.bias", 1, 0},
}};

// The bytes of the tensors whisper.cpp's loader allocates from the hyper-parameters alone,
// before it reads any weight, each with its header as the file holds it. A file that doesn't
// hold that much can't be the model its header describes, and would only make the loader ask
// for memory the file never justified.
class ModelBytes {
public:
    explicit ModelBytes(const Model& model) : v_(model.values), weights_(*model.weights) {}

    qint64 total() {
        const qint64 width = v_[nAudioState];
        const TensorType& f32 = kTensorTypes[0];
        // The convolutions stay in half precision unless the whole model is in full.
        const TensorType& convolution = weights_.id == f32.id ? f32 : kTensorTypes[1];
        add("encoder.positional_embedding", {width, v_[nAudioCtx]}, f32);
        add("encoder.conv1.weight", {3, v_[nMels], width}, convolution);
        add("encoder.conv1.bias", {1, width}, f32);
        add("encoder.conv2.weight", {3, width, width}, convolution);
        add("encoder.conv2.bias", {1, width}, f32);
        add("encoder.ln_post.weight", {width}, f32);
        add("encoder.ln_post.bias", {width}, f32);
        add("decoder.positional_embedding", {width, v_[nTextCtx]}, f32);
        add("decoder.token_embedding.weight", {width, v_[nVocab]}, weights_);
        add("decoder.ln.weight", {width}, f32);
        add("decoder.ln.bias", {width}, f32);
        for (qint32 layer = 0; layer < v_[nAudioLayer]; ++layer)
            addLayer("encoder", layer, kLayer);
        for (qint32 layer = 0; layer < v_[nTextLayer]; ++layer) {
            addLayer("decoder", layer, kLayer);
            addLayer("decoder", layer, kCrossAttention);
        }
        return total_;
    }

private:
    void add(const QByteArray& name, std::initializer_list<qint64> extents,
             const TensorType& type) {
        qint64 elements = 1;
        for (qint64 extent : extents)
            elements *= extent;
        total_ += 12 + 4 * qint64(extents.size()) + name.size() +
                  elements / type.blockElements * type.blockBytes;
    }

    template <size_t N>
    void addLayer(const char* stack, qint32 layer, const std::array<LayerTensor, N>& tensors) {
        const qint64 width = v_[nAudioState];
        const QByteArray prefix = QByteArray(stack) + ".blocks." + QByteArray::number(layer) + '.';
        for (const LayerTensor& tensor : tensors) {
            if (tensor.rows == 0)
                add(prefix + tensor.name, {tensor.columns * width}, kTensorTypes[0]);
            else
                add(prefix + tensor.name, {tensor.columns * width, tensor.rows * width}, weights_);
        }
    }

    const std::array<qint32, 10>& v_;
    const TensorType& weights_;
    qint64 total_ = 0;
};

Result<void, QString> checkMelFilters(Reader& in, qint32 mels) {
    const auto rows = in.int32();
    const auto bins = in.int32();
    if (!rows || !bins)
        return fail(QStringLiteral("the file ends inside its mel filters"));
    if (*rows != mels || *bins != kFftBins)
        return fail(QStringLiteral("mel filters of %1 × %2 where %3 × %4 belong")
                        .arg(*rows)
                        .arg(*bins)
                        .arg(mels)
                        .arg(kFftBins));
    if (!in.skip(qint64(*rows) * *bins * 4))
        return fail(QStringLiteral("the file ends inside its mel filters"));
    return {};
}

Result<void, QString> checkVocabulary(Reader& in, qint32 vocabularySize) {
    const auto count = in.int32();
    if (!count)
        return fail(QStringLiteral("the file ends before its vocabulary"));
    if (*count < 0 || *count > vocabularySize)
        return fail(QStringLiteral("the vocabulary has %1 tokens").arg(*count));
    for (qint32 token = 0; token < *count; ++token) {
        const auto length = in.int32();
        if (!length)
            return fail(QStringLiteral("the file ends inside its vocabulary"));
        // The loader reads the length unsigned.
        const qint64 bytes = qint64(quint32(*length));
        if (bytes > kMaxTokenBytes)
            return fail(QStringLiteral("token %1 is %2 bytes long").arg(token).arg(bytes));
        if (!in.skip(bytes))
            return fail(QStringLiteral("the file ends inside its vocabulary"));
    }
    return {};
}

Result<void, QString> checkTensor(Reader& in, int index) {
    const auto dimensions = in.int32();
    const auto nameBytes = in.int32();
    const auto typeId = in.int32();
    if (!dimensions || !nameBytes || !typeId)
        return fail(QStringLiteral("the file ends inside the header of tensor %1").arg(index));
    if (*dimensions < 1 || *dimensions > kMaxDimensions)
        return fail(QStringLiteral("tensor %1 has %2 dimensions").arg(index).arg(*dimensions));
    if (*nameBytes < 1 || *nameBytes > kMaxNameBytes)
        return fail(
            QStringLiteral("the name of tensor %1 is %2 bytes long").arg(index).arg(*nameBytes));
    const TensorType* type = tensorType(*typeId);
    if (!type)
        return fail(QStringLiteral("tensor %1 has the unknown type %2").arg(index).arg(*typeId));
    // The loader counts elements in 32 bits.
    qint64 elements = 1;
    qint32 first = 0;
    for (qint32 d = 0; d < *dimensions; ++d) {
        const auto extent = in.int32();
        if (!extent)
            return fail(QStringLiteral("the file ends inside the header of tensor %1").arg(index));
        if (*extent < 1)
            return fail(QStringLiteral("tensor %1 has an extent of %2").arg(index).arg(*extent));
        if (d == 0)
            first = *extent;
        elements *= *extent;
        if (elements > std::numeric_limits<qint32>::max())
            return fail(QStringLiteral("tensor %1 has too many elements").arg(index));
    }
    if (first % type->blockElements != 0)
        return fail(QStringLiteral("tensor %1 doesn't fill whole blocks of its type").arg(index));
    if (!in.skip(*nameBytes) || !in.skip(elements / type->blockElements * type->blockBytes))
        return fail(QStringLiteral("tensor %1 runs past the end of the file").arg(index));
    return {};
}

}  // namespace

Result<void, QString> GgmlModelCheck::check(QIODevice& model) {
    Reader in(model);
    const auto magic = in.int32();
    if (!magic || quint32(*magic) != kMagic)
        return fail(QStringLiteral("it isn't a ggml model file"));
    Model described;
    if (auto checked = checkHyperParameters(in, described); !checked)
        return checked;
    if (auto checked = checkMelFilters(in, described.values[nMels]); !checked)
        return checked;
    if (auto checked = checkVocabulary(in, described.values[nVocab]); !checked)
        return checked;
    const qint64 tensorBytes = in.left();
    // The loader reads tensors until the file ends; a file without any loads as an empty
    // model with weights nobody wrote.
    int tensors = 0;
    while (in.left() > 0)
        if (auto checked = checkTensor(in, tensors++); !checked)
            return checked;
    if (tensors == 0)
        return fail(QStringLiteral("the file holds no tensors"));
    if (const qint64 needed = ModelBytes(described).total(); tensorBytes < needed)
        return fail(QStringLiteral("the file holds %1 bytes of tensors where its "
                                   "hyper-parameters need %2")
                        .arg(tensorBytes)
                        .arg(needed));
    return {};
}

Result<void, QString> GgmlModelCheck::check(const QByteArray& model) {
    QBuffer buffer;
    buffer.setData(model);
    buffer.open(QIODevice::ReadOnly);
    return check(buffer);
}
