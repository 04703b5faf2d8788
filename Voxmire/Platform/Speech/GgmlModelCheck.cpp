#include "Platform/Speech/GgmlModelCheck.h"

#include <QBuffer>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cstring>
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
// types. Any other value makes ggml abort the process.
constexpr std::array<qint32, 12> kFileTypes{0, 1, 2, 3, 7, 8, 9, 10, 11, 12, 13, 14};
constexpr qint32 kQuantizationVersionFactor = 1000;

struct Range {
    const char* name;
    qint32 low;
    qint32 high;
};
// The hyper-parameters in the file's order, each with the range of the real models (and of
// the small ones the tests generate). The vocabulary size also fixes where the special
// tokens and the language tokens lie, which the decoder indexes without a check.
constexpr std::array<Range, 10> kHyperParameters{{
    {"n_vocab", 51864, 51866},
    {"n_audio_ctx", 1, 1500},
    {"n_audio_state", 1, 4096},
    {"n_audio_head", 1, 64},
    {"n_audio_layer", 1, 64},
    {"n_text_ctx", 1, 448},
    {"n_text_state", 1, 4096},
    {"n_text_head", 1, 64},
    {"n_text_layer", 1, 64},
    {"n_mels", 1, 128},
}};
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

Result<void, QString> checkHyperParameters(Reader& in, std::array<qint32, 10>& values) {
    for (size_t i = 0; i < kHyperParameters.size(); ++i) {
        const Range& range = kHyperParameters[i];
        const auto value = in.int32();
        if (!value)
            return fail(QStringLiteral("the file ends inside its hyper-parameters"));
        if (*value < range.low || *value > range.high)
            return fail(QStringLiteral("hyper-parameter %1 = %2 is out of range")
                            .arg(QLatin1String(range.name))
                            .arg(*value));
        values[i] = *value;
    }
    if (values[nAudioState] != values[nTextState])
        return fail(QStringLiteral("the audio and text widths differ"));
    if (values[nAudioState] % values[nAudioHead] != 0 ||
        values[nTextState] % values[nTextHead] != 0)
        return fail(QStringLiteral("the attention heads don't divide the width"));
    const auto fileType = in.int32();
    if (!fileType)
        return fail(QStringLiteral("the file ends inside its hyper-parameters"));
    const qint32 weights = *fileType % kQuantizationVersionFactor;
    if (*fileType < 0 ||
        std::find(kFileTypes.begin(), kFileTypes.end(), weights) == kFileTypes.end())
        return fail(QStringLiteral("file type %1 is unknown").arg(*fileType));
    return {};
}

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
    const auto type = std::find_if(kTensorTypes.begin(), kTensorTypes.end(),
                                   [&](const TensorType& t) { return t.id == *typeId; });
    if (type == kTensorTypes.end())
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
    std::array<qint32, 10> parameters{};
    if (auto checked = checkHyperParameters(in, parameters); !checked)
        return checked;
    if (auto checked = checkMelFilters(in, parameters[nMels]); !checked)
        return checked;
    if (auto checked = checkVocabulary(in, parameters[nVocab]); !checked)
        return checked;
    // The loader reads tensors until the file ends; a file without any loads as an empty
    // model with weights nobody wrote.
    int tensors = 0;
    while (in.left() > 0)
        if (auto checked = checkTensor(in, tensors++); !checked)
            return checked;
    if (tensors == 0)
        return fail(QStringLiteral("the file holds no tensors"));
    return {};
}

Result<void, QString> GgmlModelCheck::check(const QByteArray& model) {
    QBuffer buffer;
    buffer.setData(model);
    buffer.open(QIODevice::ReadOnly);
    return check(buffer);
}
