// Takes in a row into LibreOffice Writer, through each of its X11 toolkits: its document
// canvas announces no focus of its own, and under GTK it announces its root pane again
// after each key release, while the canvas keeps the keyboard.

#include <gtest/gtest.h>
#include <algorithm>

#include "DictationEndToEnd.h"
#include "harness/TestSupport.h"
#include "harness/desktop/WriterDocument.h"

using TestSupport::spinUntil;

namespace {

class WriterDictation : public DictationEndToEnd,
                        public ::testing::WithParamInterface<const char*> {
protected:
    static QJsonArray recovered() { return storeFile(QStringLiteral("recovery.json")); }
    // Every paste has put the user's clipboard back, or left it to a later paste.
    static bool pastesSettled(const RunningApp& app) {
        const QString log = app.log();
        return log.count(QStringLiteral("[inject-paste] pasteboard set")) ==
               log.count(QStringLiteral("[inject-paste] (detached)"));
    }
};

TEST_P(WriterDictation, EveryTakeOfARowLandsInTheDocument) {
    const QStringList takes{QStringLiteral("First take."), QStringLiteral("Second take."),
                            QStringLiteral("Third take."), QStringLiteral("Fourth take."),
                            QStringLiteral("Fifth take.")};
    QList<FakeBackend::Reply> replies;
    for (const QString& take : takes)
        replies.append(transcript(take));
    backend.scriptInTurn(QStringLiteral("transcribe-audio"), replies);
    WriterDocument writer(QString::fromLatin1(GetParam()));
    ASSERT_TRUE(writer.waitUntilFrontmost());
    auto app = startApp();

    for (qsizetype take = 0; take < takes.size(); ++take) {
        SCOPED_TRACE(takes.at(take).toStdString());
        dictate(*app);
        ASSERT_TRUE(
            spinUntil([&] { return typedTakes() > take || !recovered().isEmpty(); }, kTimeout))
            << app->log().toStdString();
        ASSERT_TRUE(recovered().isEmpty()) << app->log().toStdString();
    }
    ASSERT_TRUE(spinUntil([&] { return pastesSettled(*app); }, kTimeout))
        << app->log().toStdString();

    const QString text = writer.text(keyboard);
    qsizetype from = 0;
    for (const QString& take : takes) {
        const qsizetype at = text.indexOf(take, from);
        EXPECT_GE(at, from) << take.toStdString() << " is not next in: " << text.toStdString();
        from = std::max(from, at + take.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Toolkits, WriterDictation, ::testing::Values("gtk3", "gen"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
