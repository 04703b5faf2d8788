#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

#include "App/Tray/RecoveryMenuActions.h"
#include "Platform/TextInput/Pasteboard.h"
#include "Platform/UserDefaults.h"
#include "Storage/AudioRecoveryStore.h"
#include "Storage/RecoveryStore.h"
#include "harness/TestSupport.h"
#include "harness/fakes/FakeClock.h"

namespace {

using TestSupport::await;

// Keeps the last text written, as the clipboard would.
class TextPasteboard final : public Pasteboard {
public:
    qint64 changeCount(Selection) const override { return changes; }
    PasteboardSnapshot snapshot(Selection) override { return {}; }
    QCoro::Task<> prepareToWrite() override { co_return; }
    void setText(const QString& value, Selection) override {
        text = value;
        ++changes;
    }
    void restore(const PasteboardSnapshot&, Selection) override { ++changes; }

    QString text;
    qint64 changes = 0;
};

class RecoveryMenuActionsTest : public ::testing::Test {
protected:
    RecoveryMenuActionsTest()
        : defaults_(folder_.filePath(QStringLiteral("defaults.json"))),
          recovered_(QString(), defaults_, clock_, [] { return RecoveryStore::Retention::oneDay; }),
          savedAudio_(folder_.filePath(QStringLiteral("data")), defaults_, clock_),
          actions_({recovered_, savedAudio_, pasteboard_, [this] { ++refreshes_; }}) {}

    QUuid recordText(const QString& text) {
        return *recovered_.record(text, std::nullopt, std::nullopt,
                                  RecoveryStore::Reason::injectFailed, std::nullopt, clock_.now());
    }
    QUuid saveAudio() {
        const QString source = folder_.filePath(QStringLiteral("take.wav"));
        QFile file(source);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(64, '\0'));
        file.close();
        EXPECT_TRUE(
            await(savedAudio_.add(source, SettingsTypes::TranscriptionMode::cloud, 3, std::nullopt,
                                  std::nullopt, QStringLiteral("network offline"))));
        return savedAudio_.entries().constFirst().id;
    }
    static QVariant text(const QUuid& id) { return id.toString(QUuid::WithoutBraces); }

    QTemporaryDir folder_;
    FakeClock clock_;
    UserDefaults defaults_;
    RecoveryStore recovered_;
    AudioRecoveryStore savedAudio_;
    TextPasteboard pasteboard_;
    int refreshes_ = 0;
    RecoveryMenuActions actions_;
};

// Represented objects that name no entry: nothing happens to either store.
const QVariant malformed[] = {
    QVariant(),
    QVariant(42),
    QVariant(QStringLiteral("not a uuid")),
    QVariant(QUuid::fromString(QStringLiteral("6f1c2a9e-0d4b-4c1e-9a57-3b2f8e1d7c10"))),
};

TEST_F(RecoveryMenuActionsTest, MalformedOrForeignRepresentedObjectsAreIgnored) {
    const QUuid kept = recordText(QStringLiteral("kept words"));
    saveAudio();
    for (const QVariant& represented : malformed) {
        await(actions_.recoverCopy(represented));
        actions_.recoverDiscard(represented);
        actions_.audioRecoverDiscard(represented);
    }
    await(actions_.recoverCopy(text(QUuid::createUuid())));
    EXPECT_EQ(pasteboard_.changes, 0);
    EXPECT_EQ(recovered_.entries().size(), 1);
    EXPECT_EQ(recovered_.entries().constFirst().id, kept);
    EXPECT_EQ(savedAudio_.entries().size(), 1);
    EXPECT_EQ(refreshes_, 0);
}

// The copy may be pasted into a terminal: it leaves out the C0, C1 and DEL controls a reply
// carried (an end of bracketed paste here) but keeps tab and line breaks; the entry keeps them.
TEST_F(RecoveryMenuActionsTest, CopyKeepsTheEntryDiscardRemovesOnlyThatOne) {
    const QString received = QStringLiteral("first\x1b[201~ words\u009b\x7f\tand\r\nmore");
    const QUuid first = recordText(received);
    const QUuid second = recordText(QStringLiteral("second words"));

    await(actions_.recoverCopy(text(first)));
    EXPECT_EQ(pasteboard_.text, QStringLiteral("first[201~ words\tand\r\nmore"));
    ASSERT_EQ(recovered_.entries().size(), 2);
    EXPECT_EQ(RecoveryMenuActions::findEntry(recovered_.entries(), text(first))->text, received);
    EXPECT_EQ(refreshes_, 0);

    actions_.recoverDiscard(text(first));
    ASSERT_EQ(recovered_.entries().size(), 1);
    EXPECT_EQ(recovered_.entries().constFirst().id, second);
    EXPECT_EQ(refreshes_, 1);

    actions_.recoverClearAll();
    EXPECT_TRUE(recovered_.entries().isEmpty());
    EXPECT_EQ(refreshes_, 2);
}

TEST_F(RecoveryMenuActionsTest, SavedAudioDiscardAndClearAllRemoveEntriesAndFiles) {
    const QUuid first = saveAudio();
    saveAudio();
    ASSERT_EQ(savedAudio_.entries().size(), 2);
    const auto firstEntry = savedAudio_.entries().constLast();
    ASSERT_EQ(firstEntry.id, first);
    const std::optional<QString> firstFile = savedAudio_.audioURL(firstEntry);
    ASSERT_TRUE(firstFile.has_value());

    actions_.audioRecoverDiscard(text(first));
    EXPECT_EQ(savedAudio_.entries().size(), 1);
    EXPECT_FALSE(QFile::exists(*firstFile));

    actions_.audioRecoverClearAll();
    EXPECT_TRUE(savedAudio_.entries().isEmpty());
    EXPECT_EQ(refreshes_, 2);
}

}  // namespace
