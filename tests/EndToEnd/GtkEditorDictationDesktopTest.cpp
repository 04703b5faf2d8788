// Takes in a row into the text view of a GTK 3 and a GTK 4 editor, each written through the
// accessibility bus: a take at the end of the previous one continues it after one space, a
// take elsewhere in the same text gets none.

#include <gtest/gtest.h>
#include <QStandardPaths>

#include "DictationEndToEnd.h"
#include "Platform/TextInput/X11Workspace.h"
#include "harness/TestSupport.h"
#include "harness/desktop/DesktopProgram.h"

using TestSupport::spinUntil;

namespace {

struct GtkEditor {
    const char* name;
    const char* program;
    QStringList arguments;
    const char* appId;
};

// Test names and failures name the toolkit.
void PrintTo(const GtkEditor& editor, std::ostream* out) {
    *out << editor.name;
}

const GtkEditor editors[] = {
    {"gtk3", "mousepad", {QStringLiteral("--disable-server")}, "org.xfce.mousepad"},
    {"gtk4", "gnome-text-editor", {QStringLiteral("--standalone")}, "org.gnome.TextEditor"},
};

class GtkEditorDictation : public DictationEndToEnd,
                           public ::testing::WithParamInterface<GtkEditor> {
protected:
    // One take, until it is typed or kept aside.
    void dictateOne(RunningApp& app) {
        const qsizetype before = typedTakes();
        dictate(app);
        ASSERT_TRUE(spinUntil(
            [&] {
                return typedTakes() > before ||
                       !storeFile(QStringLiteral("recovery.json")).isEmpty();
            },
            kTimeout))
            << app.log().toStdString();
        ASSERT_EQ(typedTakes(), before + 1) << app.log().toStdString();
    }
    // Control+Home, as the user puts the caret back at the start of the text.
    void caretToStart() {
        keyboard.press(XTestKeyboard::controlL);
        keyboard.press(XTestKeyboard::home);
        keyboard.release(XTestKeyboard::home);
        keyboard.release(XTestKeyboard::controlL);
    }

    X11Workspace workspace;
};

TEST_P(GtkEditorDictation, ATakeAtTheEndOfTheLastOneContinuesItAfterOneSpace) {
    const GtkEditor& editor = GetParam();
    const QString program = QString::fromLatin1(editor.program);
    if (QStandardPaths::findExecutable(program).isEmpty())
        GTEST_SKIP() << editor.program << " is not installed (scripts/install-deps.sh)";
    backend.scriptInTurn(
        QStringLiteral("transcribe-audio"),
        {transcript(QStringLiteral("First take.")), transcript(QStringLiteral("Second take.")),
         transcript(QStringLiteral("Third take."))});
    DesktopProgram window(program, editor.arguments);
    ASSERT_TRUE(window.waitUntilFrontmost(workspace, QString::fromLatin1(editor.appId)));
    auto app = startApp();

    dictateOne(*app);
    dictateOne(*app);
    caretToStart();
    dictateOne(*app);

    EXPECT_EQ(DesktopProgram::copyAll(keyboard),
              QStringLiteral("Third take.First take. Second take."))
        << app->log().toStdString();
    EXPECT_FALSE(app->log().contains(QStringLiteral("[inject-paste]"))) << app->log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Toolkits, GtkEditorDictation, ::testing::ValuesIn(editors),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
