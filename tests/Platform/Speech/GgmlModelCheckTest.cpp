#include <gtest/gtest.h>
#include <whisper.h>
#include <QDir>
#include <QFile>
#include <functional>

#include "Platform/Speech/GgmlModelCheck.h"
#include "Platform/Speech/WhisperRecognizer.h"
#include "harness/GgmlModelFile.h"
#include "harness/TestSupport.h"

namespace {

using Tensor = GgmlModelFile::Tensor;

// The check's reason, empty when it passes.
std::string failureOf(const QByteArray& model) {
    const auto checked = GgmlModelCheck::check(model);
    return checked ? std::string() : checked.error().toStdString();
}

QString writeModel(const QString& name, const QByteArray& content) {
    const QString path = QDir(TestSupport::testRoot()).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
}

TEST(GgmlModelCheck, PassesTheGeneratedModelsAndSoundSmallFiles) {
    QFile generated(QStringLiteral(WHISPER_TEST_MODEL));
    ASSERT_TRUE(generated.open(QIODevice::ReadOnly));
    const auto checked = GgmlModelCheck::check(generated);
    EXPECT_TRUE(checked) << checked.error().toStdString();
    EXPECT_EQ(failureOf(GgmlModelFile().bytes()), "");

    GgmlModelFile quantized;
    quantized.hyperParameters[10] = 2008;  // 5-bit weights, quantization version 2
    quantized.tensors << Tensor::of("decoder.token_embedding.weight", {256, 3}, 14, 3 * 210);
    EXPECT_EQ(failureOf(quantized.bytes()), "");
}

// Each case spoils one field of a sound file, or cuts it short; many of them would crash or
// stop whisper.cpp.
struct Fault {
    const char* name;
    std::function<void(GgmlModelFile&)> spoil;
    QString reason;
    std::function<void(QByteArray&)> reshape = [](QByteArray&) {};
};

// Where the default file's vocabulary ends: header, mel filters, three two-byte tokens.
constexpr qsizetype kVocabularyEnd = 4 + 44 + 8 + 80 * 201 * 4 + 4 + 3 * (4 + 2);

const QList<Fault>& faults() {
    static const QList<Fault> list{
        {"wrong magic", [](auto& f) { f.magic = 0x6767666d; }, "it isn't a ggml model file"},
        {"vocabulary size without the special tokens",
         [](auto& f) { f.hyperParameters[0] = 50257; }, "hyper-parameter n_vocab = 50257"},
        {"vocabulary size past the language table", [](auto& f) { f.hyperParameters[0] = 60000; },
         "hyper-parameter n_vocab = 60000"},
        {"no audio context", [](auto& f) { f.hyperParameters[1] = 0; },
         "hyper-parameter n_audio_ctx = 0"},
        {"no attention heads", [](auto& f) { f.hyperParameters[3] = 0; },
         "hyper-parameter n_audio_head = 0"},
        {"a thousand layers", [](auto& f) { f.hyperParameters[4] = 1000; },
         "hyper-parameter n_audio_layer = 1000"},
        {"33 text layers", [](auto& f) { f.hyperParameters[8] = 33; },
         "hyper-parameter n_text_layer = 33"},
        {"a shorter audio context", [](auto& f) { f.hyperParameters[1] = 1499; },
         "hyper-parameter n_audio_ctx = 1499"},
        {"wider than the largest model",
         [](auto& f) { f.hyperParameters[2] = f.hyperParameters[6] = 1344; },
         "hyper-parameter n_audio_state = 1344"},
        {"long text context", [](auto& f) { f.hyperParameters[5] = 449; },
         "hyper-parameter n_text_ctx = 449"},
        {"too many mel bands", [](auto& f) { f.hyperParameters[9] = 129; },
         "hyper-parameter n_mels = 129"},
        {"mel bands between the real ones",
         [](auto& f) { f.hyperParameters[9] = f.melBands = 100; }, "hyper-parameter n_mels = 100"},
        {"text width unlike the audio's", [](auto& f) { f.hyperParameters[6] = 128; },
         "the audio and text widths differ"},
        {"heads that don't divide the width", [](auto& f) { f.hyperParameters[7] = 3; },
         "the attention heads don't divide the width"},
        {"file type ggml aborts on", [](auto& f) { f.hyperParameters[10] = 4; },
         "file type 4 is unknown"},
        {"negative file type", [](auto& f) { f.hyperParameters[10] = -1; },
         "file type -1 is unknown"},
        {"a width of partial blocks of its weights' type",
         [](auto& f) { f.hyperParameters[10] = 13; },  // blocks of 256
         "the width 64 doesn't fill whole blocks of the weights' type"},
        // The loader would allocate about 6 GB before reading a weight.
        {"the largest shape in 32-bit floats",
         [](auto& f) {
             f.hyperParameters = {51866, 1500, 1280, 20, 32, 448, 1280, 20, 32, 128, 0};
             f.melBands = 128;
         },
         "the file holds 7683"},
        {"the same shape in 32-bit floats", [](auto& f) { f.hyperParameters[10] = 0; },
         "the file holds 7683"},
        {"the bulk of the weights missing", [](auto& f) { f.tensors.removeLast(); },
         "the file holds 3"},
        {"mel filters for other bands", [](auto& f) { f.melBands = 79; },
         "mel filters of 79 × 201 where 80 × 201 belong"},
        {"mel filters of a huge transform", [](auto& f) { f.fftBins = 0x7fffffff; },
         "mel filters of 80 × 2147483647"},
        {"negative vocabulary", [](auto& f) { f.tokenCount = -1; }, "the vocabulary has -1 tokens"},
        {"vocabulary larger than n_vocab", [](auto& f) { f.tokenCount = 51866; },
         "the vocabulary has 51866 tokens"},
        {"a token of 2000 bytes", [](auto& f) { f.tokens[1] = QByteArray(2000, 'x'); },
         "token 1 is 2000 bytes long"},
        {"no tensors", [](auto& f) { f.tensors.clear(); }, "the file holds no tensors"},
        {"tensor of no dimensions", [](auto& f) { f.tensors[1].dimensions = 0; },
         "tensor 1 has 0 dimensions"},
        {"tensor of five dimensions", [](auto& f) { f.tensors[0].dimensions = 5; },
         "tensor 0 has 5 dimensions"},
        {"tensor of 200 dimensions",
         [](auto& f) {
             f.tensors[0].dimensions = 200;
             f.tensors[0].extents = QList<qint32>(200, 0x41414141);
         },
         "tensor 0 has 200 dimensions"},
        {"empty tensor name", [](auto& f) { f.tensors[0].nameBytes = 0; },
         "the name of tensor 0 is 0 bytes long"},
        {"tensor name of 65 bytes", [](auto& f) { f.tensors[0].nameBytes = 65; },
         "the name of tensor 0 is 65 bytes long"},
        {"removed tensor type", [](auto& f) { f.tensors[0].type = 4; },
         "tensor 0 has the unknown type 4"},
        {"tensor type past ggml's table", [](auto& f) { f.tensors[1].type = 42; },
         "tensor 1 has the unknown type 42"},
        {"tensor extent of zero", [](auto& f) { f.tensors[1].extents[1] = 0; },
         "tensor 1 has an extent of 0"},
        {"tensor extent below zero", [](auto& f) { f.tensors[0].extents[0] = -64; },
         "tensor 0 has an extent of -64"},
        {"more elements than 32 bits count",
         [](auto& f) {
             f.tensors[1].extents = {65536, 65536};
         },
         "tensor 1 has too many elements"},
        {"partial quantization block",
         [](auto& f) {
             f.tensors[1].extents = {48, 64};
         },
         "tensor 1 doesn't fill whole blocks of its type"},
        {"weights larger than the file",
         [](auto& f) {
             f.tensors[2].extents = {64, 40000};
         },
         "tensor 2 runs past the end of the file"},
        {"cut inside the hyper-parameters", [](auto&) {}, "the file ends inside its hyper-par",
         [](QByteArray& bytes) { bytes.truncate(20); }},
        {"cut inside the vocabulary", [](auto&) {}, "the file ends inside its vocabulary",
         [](QByteArray& bytes) { bytes.truncate(kVocabularyEnd - 1); }},
        {"a fourth tensor's header begun", [](auto&) {},
         "the file ends inside the header of tensor 3",
         [](QByteArray& bytes) { bytes += QByteArray(5, '\0'); }},
    };
    return list;
}

QByteArray spoiled(const Fault& fault, GgmlModelFile file = {}) {
    fault.spoil(file);
    QByteArray bytes = file.bytes();
    fault.reshape(bytes);
    return bytes;
}

TEST(GgmlModelCheck, RefusesEachHeaderFaultAndWhisperCppNeverReadsIt) {
    int index = 0;
    for (const Fault& fault : faults()) {
        const QByteArray bytes = spoiled(fault);
        const QString reason = QString::fromStdString(failureOf(bytes));
        EXPECT_TRUE(reason.startsWith(fault.reason)) << fault.name << ": " << reason.toStdString();

        // Through the loader: refused as damaged before whisper.cpp opens it.
        const QString path = writeModel(QStringLiteral("fault-%1.bin").arg(index++), bytes);
        const auto loaded = WhisperRecognizer::load(path);
        ASSERT_FALSE(loaded) << fault.name;
        EXPECT_TRUE(loaded.error().damaged) << fault.name;
        EXPECT_TRUE(loaded.error().message.endsWith(reason)) << fault.name;
    }
}

// The check reads the file in blocks: faults far from its start, past fields that straddle
// block boundaries and weights larger than a block, are found all the same.
TEST(GgmlModelCheck, FindsFaultsPastLongVocabulariesAndLargeWeights) {
    GgmlModelFile sound;
    sound.tokens.clear();
    for (int i = 0; i < 30000; ++i)
        sound.tokens << " t" + QByteArray::number(i % 997);
    sound.tokenCount = qint32(sound.tokens.size());
    sound.tensors.prepend(Tensor::of("decoder.positional_embedding", {64, 1024}, 0, 64 * 1024 * 4));
    ASSERT_GT(sound.bytes().size(), 4 * 64 * 1024);
    EXPECT_EQ(failureOf(sound.bytes()), "");

    const QList<Fault> farFaults{
        {"a long token at the vocabulary's end",
         [](auto& f) { f.tokens.last() = QByteArray(2000, 'x'); },
         "token 29999 is 2000 bytes long"},
        {"a tensor after a large weight", [](auto& f) { f.tensors[1].dimensions = 5; },
         "tensor 1 has 5 dimensions"},
        {"cut inside the large weight", [](auto&) {}, "tensor 3 runs past the end of the file",
         [](QByteArray& bytes) { bytes.chop(200000); }},
        {"cut inside the last tensor's header", [](auto&) {},
         "the file ends inside the header of tensor 4",
         [](QByteArray& bytes) { bytes += QByteArray(9, '\0'); }},
    };
    for (const Fault& fault : farFaults) {
        const QString reason = QString::fromStdString(failureOf(spoiled(fault, sound)));
        EXPECT_TRUE(reason.startsWith(fault.reason)) << fault.name << ": " << reason.toStdString();
    }
}

TEST(GgmlModelCheck, RefusesTheTensorWithTwoHundredDimensionsBeforeWhisperCppReadsIt) {
    const QByteArray crafted = GgmlModelFile::tensorWithTwoHundredDimensions();
    EXPECT_EQ(failureOf(crafted), "tensor 0 has 200 dimensions");
    EXPECT_EQ(failureOf(crafted.left(kVocabularyEnd - 3 * 6 + 12)), "tensor 0 has 200 dimensions")
        << "the header alone is refused too";
    const QString path = writeModel(QStringLiteral("crafted.bin"), crafted);
    const auto loaded = WhisperRecognizer::load(path);
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().damaged);

    // Our build of whisper.cpp refuses it too, where the check is not in front of it.
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = false;
    EXPECT_EQ(whisper_init_from_file_with_params(QFile::encodeName(path).constData(), params),
              nullptr);
}

// The bytes the hyper-parameters imply are those whisper.cpp's loader reads: the generated
// model holds exactly them, and the offered model fits its pinned size.
TEST(GgmlModelCheck, AFileMustHoldTheWeightsItsHyperParametersImply) {
    QFile generated(QStringLiteral(WHISPER_TEST_MODEL));
    ASSERT_TRUE(generated.open(QIODevice::ReadOnly));
    // Its last tensor is decoder.ln.bias: a header of 31 bytes and 64 floats.
    const QByteArray lastTensorCut = generated.read(generated.size() - 31 - 64 * 4);
    EXPECT_TRUE(QString::fromStdString(failureOf(lastTensorCut)).startsWith("the file holds "))
        << failureOf(lastTensorCut);

    // The large-v3-turbo 5-bit model as the build pins it, 574041195 bytes: its vocabulary as
    // long as the real one (50257 tokens in 508085 bytes, as in every public model) and its
    // weights one tensor of zeros, sparse on disk. Its tensors take exactly what the check asks.
    GgmlModelFile offered;
    offered.hyperParameters = {51866, 1500, 1280, 20, 32, 448, 1280, 20, 4, 128, 1008};
    offered.melBands = 128;
    offered.tokenCount = 50257;
    offered.tokens = QList<QByteArray>(offered.tokenCount, QByteArray(6, 'x'));
    for (qsizetype i = 0; i < 5515; ++i)
        offered.tokens[i] += 'x';
    offered.tensors = {};
    const qint64 pinnedSize = 574041195;
    QByteArray head = offered.bytes();
    const qint64 rest = pinnedSize - head.size() - 12 - 4;
    const qint64 nameBytes = 4 + rest % 4;
    const qint64 weights = (rest - nameBytes) / 4;
    head += GgmlModelFile::int32(1) + GgmlModelFile::int32(qint32(nameBytes)) +
            GgmlModelFile::int32(0) + GgmlModelFile::int32(qint32(weights)) +
            QByteArray(nameBytes, 'w');
    QFile sparse(writeModel(QStringLiteral("offered.bin"), head));
    ASSERT_TRUE(sparse.resize(pinnedSize));
    ASSERT_TRUE(sparse.open(QIODevice::ReadOnly));
    const auto checked = GgmlModelCheck::check(sparse);
    EXPECT_TRUE(checked) << checked.error().toStdString();
}

TEST(GgmlModelCheck, AMissingFileIsNotADamagedOne) {
    const auto loaded = WhisperRecognizer::load(QStringLiteral("/nonexistent/model.bin"));
    ASSERT_FALSE(loaded);
    EXPECT_FALSE(loaded.error().damaged);
}

}  // namespace
