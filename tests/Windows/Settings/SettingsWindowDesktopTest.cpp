/*
 * Drives the settings window as a user would, with clicks and key presses on its widgets, and
 * checks what reaches the stores, the defaults file and the data folder. A test fills the
 * fixture's stores and services first, opens the window through `openWindow`, acts on one section
 * at a time and then reads the stores back. Because much of the window updates from the event
 * loop, checks on rebuilt rows, saved frames and popovers spin until the result appears. Modal
 * questions are answered in one of two ways: from the fixture's queued `answers`, or by a timer
 * that clicks a real message box, which has to be armed before the click that opens the box. Two
 * text collectors feed the wording checks for builds with and without a cloud service.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "SettingsWindowFixture.h"
#include "Windows/Settings/AccountSection.h"
#include "Windows/Settings/AddAppOverridePopover.h"
#include "Windows/Settings/HotkeySection.h"
#include "Windows/Settings/ModelSection.h"
#include "Windows/Settings/PerAppOverridesView.h"
#include "Windows/Settings/PrivacySection.h"
#include "Windows/Settings/SettingsControls.h"
#include "Windows/Settings/SettingsWindow.h"
#include "Windows/Settings/SnippetsSection.h"
#include "Windows/Settings/TranscriptionSection.h"
#include "Windows/Settings/VocabularySection.h"
#include "harness/CloudWords.h"
#include "harness/TestSupport.h"
#include "harness/desktop/AtspiControls.h"

namespace {

using namespace std::chrono_literals;
using TestSupport::spinUntil;
using Mode = SettingsTypes::TranscriptionMode;

// The button of a section whose accessible name is `name`, once it is on screen (rebuilt
// rows show from the event loop).
QAbstractButton* button(QWidget* within, const QString& name) {
    QAbstractButton* found = nullptr;
    // The children are searched afresh on each pass, since a store change may replace the rows
    // while this waits.
    spinUntil(
        [&] {
            // There is no early exit, so if several visible buttons share the name, the last one
            // in child order is returned. Visibility is judged relative to `within`, which rules
            // out a button hidden inside the section without requiring the window itself to be
            // showing.
            for (QAbstractButton* candidate : within->findChildren<QAbstractButton*>())
                if (candidate->accessibleName() == name && candidate->isVisibleTo(within))
                    found = candidate;
            return found != nullptr;
        },
        5s);
    // This marks the test as failed without stopping it, and the caller then receives null.
    if (!found)
        ADD_FAILURE() << "no button " << name.toStdString();
    return found;
}

// Answers the next modal box by clicking its button titled `title`, once `look` has seen it.
void answerNextBox(const QString& title, const std::function<void(QMessageBox&)>& look = {}) {
    // A modal box blocks the code that opened it, so the answer has to come from a timer that
    // fires inside the box's own event loop. Call this before the click that opens the box. The
    // captures are copies because this function has returned by the time the timer runs.
    QTimer::singleShot(50, [title, look] {
        const auto clickIt = [title, look] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Returning false makes `spinUntil` try again, so a box that opens later than the 50
            // ms delay is still answered, up to the 10 s limit.
            if (!box)
                return false;
            for (QAbstractButton* candidate : box->buttons())
                if (candidate->text() == title) {
                    // The inspection comes before the click because the click ends the box, and
                    // its text and picture are wanted while it is still open.
                    if (look)
                        look(*box);
                    candidate->click();
                    return true;
                }
            return false;
        };
        spinUntil(clickIt, 10s);
    });
}

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class SettingsWindowDesktopTest : public SettingsWindowFixture {};

TEST_F(SettingsWindowDesktopTest, OpensAtTheRequestedSectionAndKeepsItsStateWhileHidden) {
    // Two requests before the window is on screen: the later one wins, the first show takes it.
    controller = std::make_unique<SettingsWindowController>(dependencies());
    controller->window().requestSection(SettingsSection::snippets);
    SettingsWindow& window = openWindow(SettingsSection::vocabulary);
    EXPECT_EQ(window.section(), SettingsSection::vocabulary);
    // Showing the window uses up the request. One left behind would move the user to another
    // section at some later show.
    EXPECT_EQ(window.requestedSection(), std::nullopt);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Voxmire Settings"));
    EXPECT_EQ(window.minimumSize(), QSize(760, 540));

    // A show without a section keeps the section; the same section can be asked again.
    window.setSection(SettingsSection::snippets);
    controller->show();
    EXPECT_EQ(window.section(), SettingsSection::snippets);
    // The section is already current here, so nothing switches, yet the request still has to be
    // cleared.
    controller->show(SettingsSection::snippets);
    EXPECT_EQ(window.requestedSection(), std::nullopt);

    // Closing only hides: the half-typed trigger is there when it comes back.
    QTest::keyClicks(window.snippets()->trigger(), QStringLiteral("addr"));
    window.close();
    // Waiting until the window is really hidden makes the next show a true reopening, not a second
    // call on a visible window.
    ASSERT_TRUE(spinUntil([&] { return !window.isVisible(); }));
    controller->show(SettingsSection::snippets);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.snippets()->trigger()->text(), QStringLiteral("addr"));
}

TEST_F(SettingsWindowDesktopTest, ItsFrameComesBackOnAScreenThatStillExists) {
    SettingsWindow& window = openWindow();
    window.setGeometry(QRect(40, 50, 900, 620));
    // The frame is saved from the event loop some time after the resize. It is stored as "x y
    // width height", so comparing only the ending "900 620" checks the size and leaves the
    // position open.
    ASSERT_TRUE(spinUntil([&] {
        return defaults->storedString(QString::fromLatin1(SettingsWindow::kFrameKey))
            .value_or(QString())
            .endsWith(QStringLiteral("900 620"));
    }));
    // Dropping the controller forces the next `openWindow` to build a new window from the stored
    // frame. With the old one kept, the size would match simply because it was still in memory.
    controller.reset();
    openWindow();
    // The window is fetched from the new controller, because the reference taken above belongs to
    // the one that was reset.
    EXPECT_EQ(controller->window().geometry().size(), QSize(900, 620));

    // A frame saved on a screen that is gone is centred on the screen there is instead.
    controller.reset();
    // Written while no controller exists, so the next window starts from this value. Used as it
    // stands, the frame would have its centre near (9450, 9310).
    defaults->set(QString::fromLatin1(SettingsWindow::kFrameKey),
                  QStringLiteral("9000 9000 900 620"));
    SettingsWindow& centred = openWindow();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Only the centre is tested, which leaves room for window borders and for a screen too small
    // to hold the full 900 by 620.
    EXPECT_TRUE(screen.contains(centred.geometry().center()));
}

TEST_F(SettingsWindowDesktopTest, EverySectionIsScreenshottedAndEveryControlNamedOverAtspi) {
    // The stores are filled first so that the sections have rows to show. An empty list would
    // offer no row buttons whose names could be checked.
    account.email = QStringLiteral("ada@example.com");
    vocabulary->addTerm(QStringLiteral("Okonkwo"));
    vocabulary->learnTerm(QStringLiteral("Reykjavík"));
    ASSERT_TRUE(snippets->addSnippet(QStringLiteral("sig"), QStringLiteral("Best,\nAda")));
    settings->setPerAppOutputOverrides(
        {{QStringLiteral("org.gnome.Terminal"), OutputMode::verbatim}});
    SettingsWindow& window = openWindow();
    // Unnamed controls are gathered over the whole loop and asserted once, so a single failure
    // lists the gaps of the sections together.
    QStringList unnamed;
    for (SettingsSection section : allCases<SettingsSection>()) {
        window.setSection(section);
        screenshot(QStringLiteral("settings-") + rawValue(section));
        const AtspiControls controls = readAtspiControls(QCoreApplication::applicationPid());
        // A tree without any named control would also have no unnamed ones, so this keeps an empty
        // reading from passing as a good one.
        EXPECT_FALSE(controls.named.isEmpty()) << rawValue(section).toStdString();
        unnamed << controls.unnamed;
    }
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(QStringLiteral(" | ")).toStdString();

    // The states a section changes its layout for.
    settings->setTranscriptionMode(Mode::local);
    settings->setDefaultOutputMode(OutputMode::polish);
    window.setSection(SettingsSection::transcription);
    screenshot(QStringLiteral("settings-transcription-on-device"));
    // The state is assigned before the signal is emitted, so whatever reacts to the signal finds
    // the new value.
    model.current = ModelDownloader::DownloadState::downloading(0.42);
    emit model.stateChanged();
    window.setSection(SettingsSection::model);
    screenshot(QStringLiteral("settings-model-downloading"));
    model.current = ModelDownloader::DownloadState::failed(QStringLiteral("Not enough space."));
    emit model.stateChanged();
    screenshot(QStringLiteral("settings-model-failed"));
    account.email.reset();
    emit account.changed();
    window.setSection(SettingsSection::account);
    screenshot(QStringLiteral("settings-account-signed-out"));
    window.setSection(SettingsSection::transcription);
    window.transcription()->overrides()->openAddPopover();
    ASSERT_TRUE(spinUntil([&] { return window.transcription()->overrides()->popover(); }));
    QTest::qWait(100);
    // The popover is grabbed by itself, as a widget, and saved directly instead of through
    // `screenshot`.
    window.transcription()->overrides()->popover()->grab().toImage().save(
        QStringLiteral(VOXMIRE_TEST_ARTIFACTS "/settings-add-app-override.png"));
    // Read while the popover is still open, so that its controls are part of the accessibility
    // tree.
    const AtspiControls popover = readAtspiControls(QCoreApplication::applicationPid());
    EXPECT_TRUE(popover.unnamed.isEmpty()) << popover.unnamed.join(u'|').toStdString();
}

TEST_F(SettingsWindowDesktopTest, AChangeInEachSectionReachesTheStore) {
    // These are set before the window opens, and later steps depend on them: the model can be
    // removed, the account can be signed out, and Notes is the one application the override
    // popover offers.
    model.folder = folder + QStringLiteral("/model");
    account.email = QStringLiteral("ada@example.com");
    workspace.frontmost =
        RunningApplication{QStringLiteral("org.example.Notes"), QStringLiteral("Notes"), 42};
    SettingsWindow& window = openWindow();

    // Transcription: the mode, a toggle, the sound, and a per-app override added.
    window.transcription()->modeCards()[1]->click();
    EXPECT_EQ(settings->transcriptionMode(), Mode::local);
    EXPECT_FALSE(window.transcription()->outputCards()[1]->isEnabled());
    window.transcription()->modeCards()[0]->click();
    // The switch starts out on, so one click turns it off.
    button(window.transcription(), QStringLiteral("Check punctuation at pauses"))->click();
    EXPECT_FALSE(settings->seamReaderEnabled());
    window.transcription()->soundPicker()->setCurrentIndex(2);
    // Qt emits `activated` only for a choice made by the user, not for `setCurrentIndex`, so the
    // signal is sent by hand. Index 2 is the droplet set, and choosing it plays exactly one
    // preview.
    emit window.transcription()->soundPicker()->activated(2);
    EXPECT_EQ(settings->cueSet(), CueSet::droplet);
    EXPECT_EQ(previews, 1);
    window.transcription()->overrides()->openAddPopover();
    AddAppOverridePopover* popover = window.transcription()->overrides()->popover();
    ASSERT_TRUE(popover);
    ASSERT_EQ(popover->candidateList()->count(), 1);
    // Nothing can be added until a candidate row is selected.
    EXPECT_FALSE(popover->addButton()->isEnabled());
    popover->candidateList()->setCurrentRow(0);
    popover->addButton()->click();
    // No mode was picked in the popover, so polish is what it stores when left alone.
    EXPECT_EQ(settings->perAppOutputOverrides().value(QStringLiteral("org.example.Notes")),
              OutputMode::polish);
    button(window.transcription(), QStringLiteral("Remove override for Notes"))->click();
    EXPECT_FALSE(settings->perAppOutputOverrides().contains(QStringLiteral("org.example.Notes")));

    // Privacy: turning the log off asks first; Cancel keeps the value shown.
    window.setSection(SettingsSection::privacy);
    PrivacySection& privacy = *window.privacy();
    // Index 4 turns the log off. No answer is queued, so the question counts as refused: the store
    // stays on forever and the picker has to go back to index 3, or it would show a value that was
    // not stored.
    privacy.chooseAuditLogRetention(4);
    EXPECT_EQ(confirmations, QStringList({QStringLiteral("Turn off the audit log?")}));
    EXPECT_EQ(settings->auditLogRetention(), SettingsTypes::AuditLogRetention::forever);
    EXPECT_EQ(privacy.auditLogRetention()->currentIndex(), 3);
    privacy.chooseAuditLogRetention(1);
    EXPECT_EQ(settings->auditLogRetention(), SettingsTypes::AuditLogRetention::days30);
    privacy.diagnostics()->click();
    EXPECT_TRUE(settings->analyticsOptedOut());
    privacy.diagnostics()->click();
    EXPECT_FALSE(settings->analyticsOptedOut());
    // The whole list is compared, so the order counts too: the opt-out flag is recorded before
    // telemetry is stopped, and cleared before it is started again.
    EXPECT_EQ(telemetryCalls, QStringList({"optedOut=1", "applyOptOut", "optedOut=0", "start"}));
    button(&privacy, QStringLiteral("Open audit log…"))->click();
    EXPECT_EQ(auditLogShown, 1);

    // Model: removing it (answered "Remove") leaves the on-device mode.
    settings->setTranscriptionMode(Mode::local);
    window.setSection(SettingsSection::model);
    EXPECT_EQ(window.model()->action()->text(), QStringLiteral("Remove…"));
    // Queues one "yes" for the confirmation that the next click raises.
    answers = {true};
    window.model()->action()->click();
    EXPECT_EQ(model.deletions, 1);
    EXPECT_EQ(settings->transcriptionMode(), Mode::cloud);
    EXPECT_EQ(window.model()->action()->text(), QStringLiteral("Download…"));
    // The same button serves both states: with the model gone, this click opens the download
    // instead of asking about removal.
    window.model()->action()->click();
    EXPECT_EQ(modelDownloadShown, 1);

    // Hotkey: the card and hands-free.
    window.setSection(SettingsSection::hotkey);
    window.hotkey()->cards()[1]->click();
    EXPECT_EQ(settings->hotkey(), SettingsTypes::HotkeyChoice::rightAlt);
    EXPECT_TRUE(window.hotkey()->cards()[1]->isSelected());
    window.hotkey()->handsFree()->toggle()->click();
    EXPECT_TRUE(settings->handsFree());

    // Vocabulary: name learning.
    window.setSection(SettingsSection::vocabulary);
    button(window.vocabulary(), QStringLiteral("Learn names from your corrections"))->click();
    EXPECT_FALSE(settings->learnNamesFromCorrections());

    // Account: signing out forgets the session, shows the signed-out layout and the sign-in.
    window.setSection(SettingsSection::account);
    EXPECT_EQ(window.account()->email()->text(), QStringLiteral("ada@example.com"));
    window.account()->button()->click();
    // The sign-in is shown from the event loop, so it is awaited. The sign-out has to have
    // happened exactly once by then.
    ASSERT_TRUE(spinUntil([&] { return account.signInShown == 1; }));
    EXPECT_EQ(account.signOuts, 1);
    EXPECT_EQ(window.account()->button()->text(), QStringLiteral("Sign in…"));

    // Everything above was written to the user defaults at once.
    UserDefaults reread(defaults->filePath());
    EXPECT_EQ(reread.storedString(QStringLiteral("hotkey")), QStringLiteral("right_opt"));
    EXPECT_EQ(reread.storedBool(QStringLiteral("handsFreeRecording")), true);
    EXPECT_EQ(reread.storedString(QStringLiteral("cueSet")), QStringLiteral("droplet"));
}

// Every text a section shows: labels, buttons and cards, with their accessible names and
// descriptions, of the widgets that are on screen.
QStringList visibleTexts(QWidget* section) {
    QStringList texts;
    for (QWidget* widget : section->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(section))
            continue;
        texts << widget->accessibleName() << widget->accessibleDescription();
        if (auto* label = qobject_cast<QLabel*>(widget))
            texts << label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            texts << button->text();
        // The placeholder is collected, not the typed text, because only the former is the
        // application's own wording.
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            texts << edit->placeholderText();
        // The closed picker shows one item, but the user can open it and read the rest, so each
        // item counts as shown.
        if (auto* combo = qobject_cast<QComboBox*>(widget))
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
    }
    texts.removeAll(QString());
    return texts;
}

// The switch has no default case, which lets the compiler warn when a section is added to the enum
// but not here. The final null covers values outside the enum.
QWidget* sectionWidget(SettingsWindow& window, SettingsSection section) {
    switch (section) {
        case SettingsSection::transcription:
            return window.transcription();
        case SettingsSection::privacy:
            return window.privacy();
        case SettingsSection::model:
            return window.model();
        case SettingsSection::hotkey:
            return window.hotkey();
        case SettingsSection::vocabulary:
            return window.vocabulary();
        case SettingsSection::snippets:
            return window.snippets();
        case SettingsSection::account:
            return window.account();
    }
    return nullptr;
}

// This leaves the window on the last section of the enum, so a caller that goes on working with
// another one has to select it again.
QStringList windowTexts(SettingsWindow& window) {
    QStringList texts;
    for (SettingsSection section : allCases<SettingsSection>()) {
        window.setSection(section);
        texts << visibleTexts(sectionWidget(window, section));
    }
    return texts;
}

// Both kinds of build, through the store's flag and the build's telemetry: a build without a
// cloud service shows in every section only what this computer does (no cloud card, no
// cloud-only control, no diagnostics it never sends), names no cloud, vendor, servers or
// network for sign-in and updates, and a click stores no cloud mode. The build with the
// service still says all of it, and its per-app list shows each application once, by
// desktop application ids.
TEST_F(SettingsWindowDesktopTest, ABuildWithoutACloudServiceShowsOnlyWhatThisComputerDoes) {
    SettingsWindow& cloudWindow = openWindow(SettingsSection::transcription);
    // The build with the service is checked first to prove that the word search finds these words
    // at all. Without that, the empty results expected further down would mean little.
    const QStringList cloudNamed = CloudWords::namedIn(windowTexts(cloudWindow));
    for (const char* word : {"Cloud", "OpenAI", "servers", "update"})
        EXPECT_TRUE(cloudNamed.join(u'\n').contains(QLatin1String(word))) << word;
    cloudWindow.setSection(SettingsSection::transcription);
    QStringList apps;
    // Each override row has a mode picker named after its application, so cutting the prefix from
    // "Mode for Notes" leaves "Notes".
    for (QComboBox* mode : cloudWindow.transcription()->overrides()->findChildren<QComboBox*>())
        apps << mode->accessibleName().mid(QStringLiteral("Mode for ").size());
    EXPECT_EQ(apps.size(), qsizetype(outputOverrideSeeds().size()));
    QSet<QString> distinct;
    for (const QString& app : apps) {
        EXPECT_FALSE(app.contains(QRegularExpression(
            QStringLiteral("230313mzl4w4u92|iterm2|MobileSMS|slackmacgap|Xcode|VSCode"))))
            << app.toStdString();
        // Case is folded before counting, so "Notes" and "notes" would be one entry in the set and
        // make it smaller than the list, which the check after the loop reports.
        distinct.insert(app.toCaseFolded());
    }
    EXPECT_EQ(distinct.size(), apps.size()) << apps.join(u'|').toStdString();
    screenshot(QStringLiteral("settings-transcription-per-app"));
    // The window has to go before the settings store it was built on is replaced.
    controller.reset();

    // The second argument is the store's cloud service flag. It goes together with the telemetry
    // setting below, and both have to be in place before the new window is opened.
    settings = std::make_unique<SettingsStore>(*defaults, false);
    telemetryConfigured = false;
    realConfirmations = true;
    // An address and an output mode of polish are set on purpose, so the checks show that the
    // account controls and the overrides stay hidden even when there is something to show.
    account.email = QStringLiteral("ada@example.com");
    settings->setDefaultOutputMode(OutputMode::polish);
    SettingsWindow& window = openWindow(SettingsSection::transcription);
    TranscriptionSection& transcription = *window.transcription();
    EXPECT_FALSE(transcription.modeCards()[0]->isVisibleTo(&transcription));
    EXPECT_TRUE(transcription.modeCards()[1]->isSelected());
    // `click()` works on a hidden button too, so this proves that the card itself stores nothing,
    // beyond merely being out of sight.
    transcription.modeCards()[0]->click();
    EXPECT_FALSE(defaults->storedString(QStringLiteral("transcriptionMode")).has_value());
    EXPECT_FALSE(transcription.overrides()->isVisibleTo(&transcription));
    EXPECT_FALSE(window.privacy()->diagnostics()->isVisibleTo(window.privacy()));
    EXPECT_FALSE(window.account()->button()->isVisibleTo(window.account()));
    EXPECT_FALSE(window.account()->email()->isVisibleTo(window.account()));

    QStringList unnamed;
    for (SettingsSection section : allCases<SettingsSection>()) {
        window.setSection(section);
        const QStringList named = CloudWords::namedIn(visibleTexts(sectionWidget(window, section)));
        EXPECT_TRUE(named.isEmpty())
            << rawValue(section).toStdString() << ": " << named.join(u'|').toStdString();
        screenshot(QStringLiteral("settings-no-cloud-service-") + rawValue(section));
        unnamed << readAtspiControls(QCoreApplication::applicationPid()).unnamed;
    }
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u'|').toStdString();

    // The question before erasing all data keeps no sign-in either.
    window.setSection(SettingsSection::privacy);
    QString question;
    // Capturing the local by reference works because `click()` below does not return until the box
    // has been answered. Cancel ends the question without erasing anything.
    answerNextBox(QStringLiteral("Cancel"), [&question](QMessageBox& box) {
        question = box.informativeText();
        const QString artifacts = QStringLiteral(VOXMIRE_TEST_ARTIFACTS);
        box.grab().save(artifacts +
                        QStringLiteral("/settings-no-cloud-service-erase-question.png"));
    });
    window.privacy()->eraseAll()->click();
    // An empty question contains no cloud words and would pass the next check, so it is ruled out
    // first.
    ASSERT_FALSE(question.isEmpty());
    EXPECT_EQ(CloudWords::namedIn({question}), QStringList()) << question.toStdString();
}

TEST_F(SettingsWindowDesktopTest, TermsAreAddedAndRemovedAndAHalfTypedTermSurvivesOtherChanges) {
    // The dictionary starts with the application's own name.
    const QStringList seeded = vocabulary->terms();
    SettingsWindow& window = openWindow(SettingsSection::vocabulary);
    VocabularySection& section = *window.vocabulary();
    EXPECT_FALSE(section.addButton()->isEnabled());
    // A term of spaces only is refused and the field keeps what was typed, which is why it is
    // cleared by hand before the next entry.
    QTest::keyClicks(section.draft(), QStringLiteral("   "));
    QTest::keyClick(section.draft(), Qt::Key_Return);
    EXPECT_EQ(vocabulary->terms(), seeded);
    EXPECT_EQ(section.draft()->text(), QStringLiteral("   "));
    section.draft()->clear();

    // The surrounding spaces are trimmed and the new term goes in front of the seeded ones.
    QTest::keyClicks(section.draft(), QStringLiteral("  Okonkwo "));
    QTest::keyClick(section.draft(), Qt::Key_Return);
    EXPECT_EQ(vocabulary->terms(), QStringList({QStringLiteral("Okonkwo")}) + seeded);
    EXPECT_TRUE(section.draft()->text().isEmpty());
    // This differs from the stored term only in case, so it counts as a duplicate: the list stays
    // one longer than at the start, but the field is emptied as after a successful add.
    QTest::keyClicks(section.draft(), QStringLiteral("okonkwo"));
    section.addButton()->click();
    EXPECT_EQ(vocabulary->terms().size(), seeded.size() + 1);
    EXPECT_TRUE(section.draft()->text().isEmpty());

    // Half typed, caret in the middle: a setting, a learned term and a removal elsewhere.
    QTest::keyClicks(section.draft(), QStringLiteral("Reykja"));
    // The caret sits after "Rey". Rebuilding the field during a refresh would lose the text, and
    // merely setting the text again would move the caret, so both are checked at the end.
    section.draft()->setCursorPosition(3);
    settings->setPlaySounds(false);
    vocabulary->learnTerm(QStringLiteral("Nvidia"));
    ASSERT_TRUE(
        spinUntil([&] { return button(&section, QStringLiteral("Remove Nvidia")) != nullptr; }));
    screenshot(QStringLiteral("settings-vocabulary-half-typed"));
    button(&section, QStringLiteral("Remove Okonkwo"))->click();
    EXPECT_EQ(vocabulary->terms(), QStringList({QStringLiteral("Nvidia")}) + seeded);
    // A removed term is remembered as declined, in lower case.
    EXPECT_TRUE(vocabulary->declined().contains(QStringLiteral("okonkwo")));
    EXPECT_EQ(section.draft()->text(), QStringLiteral("Reykja"));
    EXPECT_EQ(section.draft()->cursorPosition(), 3);
}

TEST_F(SettingsWindowDesktopTest, SnippetsAreAddedSwitchedAndRemovedThroughTheForm) {
    SettingsWindow& window = openWindow(SettingsSection::snippets);
    SnippetsSection& section = *window.snippets();
    EXPECT_FALSE(section.addButton()->isEnabled());
    // Return runs the form's checks even while the Add button is disabled, and that is how the
    // user learns what is missing. The trigger is checked before the expansion.
    QTest::keyClick(section.trigger(), Qt::Key_Return);
    EXPECT_EQ(section.error()->text(), QStringLiteral("Add a trigger word."));

    QTest::keyClicks(section.trigger(), QStringLiteral("sig"));
    QTest::keyClick(section.trigger(), Qt::Key_Return);
    EXPECT_EQ(section.error()->text(),
              QStringLiteral("Add the text the trigger should expand to."));
    // Shift+Return breaks the line; Return adds.
    QTest::keyClicks(section.expansion(), QStringLiteral("Best,"));
    QTest::keyClick(section.expansion(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(section.expansion(), QStringLiteral("Ada"));
    EXPECT_TRUE(section.addButton()->isEnabled());
    QTest::keyClick(section.expansion(), Qt::Key_Return);
    ASSERT_EQ(snippets->snippets().size(), 1);
    EXPECT_EQ(snippets->snippets()[0].expansion, QStringLiteral("Best,\nAda"));
    EXPECT_TRUE(section.trigger()->text().isEmpty());
    EXPECT_TRUE(section.expansion()->toPlainText().isEmpty());
    EXPECT_FALSE(section.error()->isVisible());

    // Triggers are compared without regard to case, so "SIG" collides with "sig". A refused
    // snippet stays in the form, where the user can change it.
    QTest::keyClicks(section.trigger(), QStringLiteral("SIG"));
    QTest::keyClicks(section.expansion(), QStringLiteral("Other"));
    section.addButton()->click();
    EXPECT_EQ(section.error()->text(),
              QStringLiteral("A snippet with this trigger already exists."));
    EXPECT_EQ(section.trigger()->text(), QStringLiteral("SIG"));
    screenshot(QStringLiteral("settings-snippets-error"));

    button(&section, QStringLiteral("Enable snippet sig"))->click();
    EXPECT_FALSE(snippets->snippets()[0].enabled);
    // Toggling rebuilds the row from the event loop. Waiting for a visible row that reads
    // "Disabled." means the next lookup finds the new row's Remove button and not one about to be
    // replaced.
    ASSERT_TRUE(spinUntil([&] {
        const auto rows = section.snippetList()->findChildren<QWidget*>();
        return std::any_of(rows.begin(), rows.end(), [](QWidget* row) {
            return row->accessibleName().endsWith(QStringLiteral("Disabled.")) && row->isVisible();
        });
    }));
    button(&section, QStringLiteral("Remove snippet sig"))->click();
    EXPECT_TRUE(snippets->snippets().isEmpty());
    // Removing a row leaves the half-filled form alone.
    EXPECT_EQ(section.trigger()->text(), QStringLiteral("SIG"));
}

TEST_F(SettingsWindowDesktopTest, EraseAllAsksFirstAndEmptiesTheDataFolderStores) {
    // Real message boxes are used here, so each click on the erase button needs an `answerNextBox`
    // call before it.
    realConfirmations = true;
    // This preference and the vocabulary term added below are not erased with the data; the end of
    // the test checks that both survive.
    settings->setKeepTakeAudio(true);
    AuditLog::Entry entry;
    entry.type = AuditLog::CallType::dictation;
    entry.outcome = QStringLiteral("typed");
    auditLog->record(entry);
    QDir().mkpath(folder + QStringLiteral("/take-audio"));
    QFile take(folder + QStringLiteral("/take-audio/take-20260101T000000Z-0a0b0c0d.wav"));
    ASSERT_TRUE(take.open(QIODevice::WriteOnly));
    take.write(QByteArray(4000, 'a'));
    // Closing writes out the buffered bytes, so the inventory counts the full 4000 and reads "1
    // take · 4 KB".
    take.close();
    QDir().mkpath(folder + QStringLiteral("/transcript-wal"));
    QFile pending(folder + QStringLiteral("/transcript-wal/pending.json"));
    ASSERT_TRUE(pending.open(QIODevice::WriteOnly));
    pending.close();
    vocabulary->addTerm(QStringLiteral("Okonkwo"));

    SettingsWindow& window = openWindow(SettingsSection::privacy);
    PrivacySection& privacy = *window.privacy();
    screenshot(QStringLiteral("settings-privacy-with-data"));
    // Only visible labels with an accessible name are taken, which picks out the summaries from
    // the other labels. The labels are looked up on each call, so a refreshed inventory is read
    // correctly.
    const auto summaries = [&] {
        QStringList texts;
        for (QLabel* label : privacy.inventory()->findChildren<QLabel*>())
            if (label->isVisibleTo(&privacy) && !label->accessibleName().isEmpty())
                texts << label->text();
        return texts;
    };
    EXPECT_TRUE(summaries().contains(QStringLiteral("1 take · 4 KB")))
        << summaries().join(u'|').toStdString();

    answerNextBox(QStringLiteral("Cancel"));
    privacy.eraseAll()->click();
    // Cancel must leave both kinds of data in place: the entry in the log and the file on disk.
    EXPECT_EQ(auditLog->entries().size(), 1);
    EXPECT_TRUE(take.exists());

    answerNextBox(QStringLiteral("Erase"));
    privacy.eraseAll()->click();
    EXPECT_TRUE(auditLog->entries().isEmpty());
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/audit-log.json")));
    EXPECT_FALSE(take.exists());
    EXPECT_FALSE(pending.exists());
    EXPECT_EQ(vocabulary->terms().first(), QStringLiteral("Okonkwo"));
    EXPECT_TRUE(settings->keepTakeAudio());
    // The files are gone as soon as the click returns, but the inventory labels catch up from the
    // event loop. The exact comparison also fixes their number at four.
    ASSERT_TRUE(spinUntil([&] {
        return summaries() == QStringList({"Empty", "Empty", "Empty", "Empty"});
    })) << summaries().join(u'|').toStdString();
    screenshot(QStringLiteral("settings-privacy-erased"));
}

}  // namespace
