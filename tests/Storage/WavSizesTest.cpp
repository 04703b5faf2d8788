#include <gtest/gtest.h>
#include <QtEndian>

#include "Storage/WavSizes.h"
#include "StorageFixture.h"

namespace {

class WavSizesTest : public StorageFixture {
protected:
    struct Sizes {
        quint32 riff;
        quint32 data;
        qint64 file;
    };

    Sizes sizesOf(const QString& path, qint64 dataSizeAt) const {
        const QByteArray bytes = readFile(path);
        return {qFromLittleEndian<quint32>(bytes.constData() + 4),
                qFromLittleEndian<quint32>(bytes.constData() + dataSizeAt), bytes.size()};
    }
};

// A capture killed while recording still says it holds no audio, or less than it does.
TEST_F(WavSizesTest, TheSizesAreSetFromTheFileInWholeFrames) {
    const struct {
        const char* name;
        QByteArray bytes;
        qint64 dataSizeAt;
        quint32 data;
    } cases[] = {
        {"empty header", wav(0, 32000), 40, 32000},
        {"stale header", wav(3200, 32000), 40, 32000},
        {"half a frame at the end", wav(0, 32001), 40, 32000},
        {"a chunk before the data", wav(0, 640, QByteArray("LIST") + "INFOtext"), 56, 640},
        {"a chunk of odd length", wav(0, 640, QByteArray("note") + "odd"), 52, 640},
        {"no audio yet", wav(0, 0), 40, 0},
    };
    for (const auto& c : cases) {
        const QString path = file(QStringLiteral("take.wav"));
        writeFile(path, c.bytes);
        ASSERT_TRUE(repairWavSizes(path)) << c.name;
        const Sizes sizes = sizesOf(path, c.dataSizeAt);
        EXPECT_EQ(sizes.data, c.data) << c.name;
        EXPECT_EQ(sizes.file, c.dataSizeAt + 4 + c.data) << c.name;
        EXPECT_EQ(sizes.riff, sizes.file - 8) << c.name;
    }
}

TEST_F(WavSizesTest, WhatIsNotAWaveFileIsLeftAsItWas) {
    const QByteArray noFormat = wav(0, 64).left(12) + wav(0, 64).mid(36);
    for (const QByteArray& bytes :
         {QByteArray("RIFF-capture"), QByteArray(), wav(0, 64).left(30), noFormat}) {
        const QString path = file(QStringLiteral("odd.wav"));
        writeFile(path, bytes);
        EXPECT_FALSE(repairWavSizes(path));
        EXPECT_EQ(readFile(path), bytes);
    }
    EXPECT_FALSE(repairWavSizes(file(QStringLiteral("missing.wav"))));
}

}  // namespace
