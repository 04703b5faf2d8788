#include <gtest/gtest.h>
#include <QDir>

#include "Storage/PendingErasure.h"
#include "StorageFixture.h"

namespace {

const QString kKey = QStringLiteral("store.pendingErasure");

class PendingErasureTest : public StorageFixture {
protected:
    QStringList stored() const {
        return defaults->storedStringArray(kKey).value_or(QStringList{QStringLiteral("<none>")});
    }
};

TEST_F(PendingErasureTest, DataFolderFollowsXdgAndIsNotCreated) {
    const QString expected = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Voxmire Dev");
    EXPECT_EQ(appDataDirectory(), expected);
    EXPECT_FALSE(QDir(expected).exists());
}

TEST_F(PendingErasureTest, RecordedIdsAreCanonicalSortedAndUnique) {
    PendingErasure note(kKey, *defaults);
    note.recordErasedIDs({});
    EXPECT_FALSE(defaults->contains(kKey));

    const QUuid a = uuid(1), b = uuid(2);
    note.recordErasedIDs({b, a});
    note.recordErasedIDs({a});
    EXPECT_EQ(stored(), (QStringList{a.toString(QUuid::WithoutBraces).toUpper(),
                                     b.toString(QUuid::WithoutBraces).toUpper()}));
    // A second note on the same key sees the same ids.
    EXPECT_EQ(PendingErasure(kKey, *defaults).pendingIDs(), (QSet<QUuid>{a, b}));
}

TEST_F(PendingErasureTest, UnparsableStoredValuesAreSkippedAndDroppedOnTheNextWrite) {
    const QString lower = QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff");
    defaults->set(kKey, QStringList{lower, QStringLiteral("not-a-uuid"),
                                    QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}")});
    PendingErasure note(kKey, *defaults);
    EXPECT_EQ(note.pendingIDs(), QSet<QUuid>{QUuid(lower)});
    note.recordErasedIDs({});
    EXPECT_EQ(stored(), QStringList{lower.toUpper()});

    defaults->set(kKey, 42);
    EXPECT_TRUE(note.pendingIDs().isEmpty());
}

TEST_F(PendingErasureTest, WholeFileFlagAndClear) {
    PendingErasure note(kKey, *defaults);
    EXPECT_FALSE(note.wholeFile());
    note.markWholeFile();
    EXPECT_TRUE(note.wholeFile());
    EXPECT_EQ(defaults->storedBool(kKey + QStringLiteral(".wholeFile")), true);
    note.recordErasedIDs({uuid(3)});
    note.clear();
    EXPECT_FALSE(defaults->contains(kKey));
    EXPECT_FALSE(defaults->contains(kKey + QStringLiteral(".wholeFile")));
}

}  // namespace
