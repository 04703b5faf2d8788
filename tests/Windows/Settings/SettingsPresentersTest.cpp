#include <gtest/gtest.h>
#include <QLocale>
#include <QRegularExpression>

#include "Processing/Snippet.h"
#include "Settings/SettingsStore.h"
#include "Transcription/ModelSource.h"
#include "Transcription/TranscriptionErrors.h"
#include "Windows/AuditLog/AuditLogView.h"
#include "Windows/ModelDownload/ModelDownloadView.h"
#include "Windows/Settings/AccountPresenter.h"
#include "Windows/Settings/HotkeyPresenter.h"
#include "Windows/Settings/ModelPresenter.h"
#include "Windows/Settings/PerAppOverridesPresenter.h"
#include "Windows/Settings/PrivacyPresenter.h"
#include "Windows/Settings/SettingsSection.h"
#include "Windows/Settings/SnippetsPresenter.h"
#include "Windows/Settings/TranscriptionPresenter.h"
#include "Windows/Settings/VocabularyPresenter.h"
#include "harness/CloudWords.h"

namespace {

using Mode = SettingsTypes::TranscriptionMode;
using State = ModeCards::State;

class SettingsPresenters : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

TEST_F(SettingsPresenters, SectionsInSidebarOrderParseOnlyTheirRawValues) {
    QStringList titles;
    for (SettingsSection section : allCases<SettingsSection>())
        titles << sectionTitle(section);
    EXPECT_EQ(titles, QStringList({"Transcription", "Privacy", "Model", "Hotkey", "Vocabulary",
                                   "Snippets", "Account"}));
    EXPECT_EQ(fromRawValue<SettingsSection>(QStringLiteral("snippets")), SettingsSection::snippets);
    EXPECT_EQ(fromRawValue<SettingsSection>(QStringLiteral("Snippets")), std::nullopt);
}

TEST_F(SettingsPresenters, TranscriptionForEachModeProcessorAndModel) {
    struct Case {
        Mode mode;
        bool canRun;
        bool installed;
        std::array<State, 2> cards;
        bool cpuNote;
        bool modelWarning;
        bool fallback;
        bool livePreview;
    };
    const std::vector<Case> cases = {
        {Mode::cloud, true, false, {{{true, false}, {false, false}}}, false, false, true, true},
        {Mode::cloud, true, true, {{{true, false}, {false, false}}}, false, false, true, true},
        {Mode::local, true, false, {{{false, false}, {true, false}}}, false, true, true, false},
        {Mode::local, true, true, {{{false, false}, {true, false}}}, false, false, true, false},
        {Mode::cloud, false, false, {{{true, false}, {false, true}}}, true, false, false, true},
        // A stored on-device mode on a computer that cannot run it: selected and disabled.
        {Mode::local, false, false, {{{false, false}, {true, true}}}, true, false, false, false},
    };
    for (const Case& c : cases) {
        const auto view = TranscriptionPresenter::present(
            {c.mode, OutputMode::verbatim, c.canRun, QStringLiteral("Ryzen 3"), c.installed});
        const std::string label = rawValue(c.mode).toStdString() + (c.canRun ? " can" : " cannot") +
                                  (c.installed ? " installed" : "");
        EXPECT_EQ(view.modeCards, c.cards) << label;
        EXPECT_EQ(!view.processorNote.isEmpty(), c.cpuNote) << label;
        EXPECT_EQ(view.modelWarning, c.modelWarning) << label;
        EXPECT_EQ(view.fallbackEnabled, c.fallback) << label;
        EXPECT_EQ(view.livePreviewEnabled, c.livePreview) << label;
        EXPECT_EQ(
            view.livePreviewExplanation.startsWith(QStringLiteral("Live preview is disabled")),
            !c.livePreview)
            << label;
    }
    EXPECT_EQ(TranscriptionPresenter::present(
                  {Mode::cloud, OutputMode::verbatim, false, QStringLiteral("Unknown CPU")})
                  .processorNote,
              QStringLiteral("On-device mode requires a processor that can run the on-device "
                             "model. This computer is using Unknown CPU."));
}

TEST_F(SettingsPresenters, TranscriptionOutputModesOnTheDeviceAndDependentToggles) {
    // On the device a stored cleanup mode stays selected but dimmed, and the notice names it.
    auto view = TranscriptionPresenter::present({Mode::local, OutputMode::polish, true, {}, true});
    EXPECT_EQ(view.outputCards,
              (std::array<State, 3>{{{false, false}, {true, true}, {false, true}}}));
    EXPECT_TRUE(view.onDeviceNotice.contains(QStringLiteral("Your Polish choice is remembered")));
    EXPECT_TRUE(view.reviewEnabled);

    view = TranscriptionPresenter::present({Mode::cloud, OutputMode::polish, true, {}, true});
    EXPECT_EQ(view.outputCards,
              (std::array<State, 3>{{{false, false}, {true, false}, {false, false}}}));
    EXPECT_TRUE(view.onDeviceNotice.isEmpty());

    view = TranscriptionPresenter::present({Mode::local, OutputMode::verbatim, true, {}, true});
    EXPECT_TRUE(view.onDeviceNotice.isEmpty());
    EXPECT_FALSE(view.reviewEnabled);
    EXPECT_TRUE(view.outputDescription.startsWith(QStringLiteral("What you said")));

    view = TranscriptionPresenter::present(
        {Mode::cloud, OutputMode::editorial, true, {}, true, false, false});
    EXPECT_FALSE(view.contextEnabled);
    EXPECT_FALSE(view.soundControlsVisible);
    EXPECT_TRUE(view.outputDescription.startsWith(QStringLiteral("A fuller rewrite")));
}

// The texts of the mode cards a presenter shows.
QStringList shownCardTexts(const std::array<State, 2>& cards) {
    QStringList texts;
    const std::array<Mode, 2> modes{Mode::cloud, Mode::local};
    for (std::size_t i = 0; i < cards.size(); ++i)
        if (cards[i].shown) {
            const ModeCards::Text text = ModeCards::text(modes[i]);
            texts << text.title << text.tagline << text.description;
        }
    return texts;
}

// One state of the settings and of this computer, as the presenters take it.
struct SettingsState {
    Mode mode;
    bool canRun;
    bool installed;
    OutputMode cleanup;
    ModelDownloader::DownloadState download;
};

// Every text the settings presenters show in that state.
QStringList presentedTexts(const SettingsState& at, bool cloud) {
    QStringList texts;
    TranscriptionPresenter::Inputs in{at.mode, at.cleanup, at.canRun, QStringLiteral("Ryzen 5"),
                                      at.installed};
    in.cloudService = cloud;
    const auto transcription = TranscriptionPresenter::present(in);
    texts << shownCardTexts(transcription.modeCards) << transcription.privacySummary
          << transcription.processorNote << transcription.dictionaryExplanation
          << transcription.outputSubtitle;
    if (transcription.modelWarning)
        texts << transcription.modelWarningText;
    if (transcription.cloudControlsVisible)
        texts << transcription.livePreviewExplanation << transcription.outputDescription
              << transcription.onDeviceNotice;

    for (const auto audit : allCases<SettingsTypes::AuditLogRetention>())
        for (const auto recovery : allCases<SettingsTypes::RecoveryRetention>()) {
            PrivacyPresenter::Inputs privacyIn;
            privacyIn.mode = at.mode;
            privacyIn.canRunOnDevice = at.canRun;
            privacyIn.modelInstalled = at.installed;
            privacyIn.cloudService = cloud;
            privacyIn.auditLogRetention = audit;
            privacyIn.recoveryRetention = recovery;
            const auto privacy = PrivacyPresenter::present(privacyIn);
            texts << privacy.subtitle << privacy.modeExplanation
                  << shownCardTexts(privacy.modeCards) << privacy.modeNotice
                  << privacy.auditLogExplanation << privacy.auditLogRetentionExplanation
                  << privacy.recoveryRetentionExplanation;
            for (const LocalDataInventoryRow& row : privacy.rows)
                texts << row.title << row.detail;
        }
    texts << PrivacyPresenter::auditLogOffWarning(cloud) << PrivacyPresenter::eraseAllNote(cloud)
          << PrivacyPresenter::eraseAllWarning(cloud) << AuditLogView::clearWarning(cloud);

    std::optional<qint64> installedBytes;
    if (at.installed)
        installedBytes = 1600000000;
    const auto model = ModelPresenter::present(
        {at.canRun, QStringLiteral("Ryzen 5"), at.mode, at.download, installedBytes, cloud});
    texts << model.subtitle << model.description << model.statusLabel << model.detailLine
          << model.warningText << model.actionTitle << model.removeWarning
          << model.cardAccessibleName;

    for (const bool signedIn : {false, true}) {
        const auto account =
            AccountPresenter::present(signedIn, QStringLiteral("ada@example.com"), cloud);
        texts << account.subtitle << account.signedOutLine << account.buttonTitle;
    }
    const auto vocabulary =
        VocabularyPresenter::present({QStringLiteral("Okonkwo")}, {}, {}, cloud);
    texts << vocabulary.intro;
    if (vocabulary.tokenLineVisible)
        texts << vocabulary.tokenAccessibleName;

    const std::array<RouteError::Kind, 2> refusals{RouteError::Kind::localUnavailableNoFallback,
                                                   RouteError::Kind::localCannotRunOnDevice};
    for (const RouteError::Kind kind : refusals)
        texts << RouteError{kind, QStringLiteral("the model isn't installed yet"), cloud}
                     .description();
    texts.removeAll(QString());
    return texts;
}

// Both kinds of build over every state that changes a text. A build without a cloud service
// always dictates on this computer, whatever mode and cleanup are stored; it names no cloud,
// no vendor, no servers and no network for signing in or updates (nor what erasing or
// clearing leaves on a server or of a sign-in), and shows none of the controls only the
// cloud acts on. The build with the service still says all of it.
TEST_F(SettingsPresenters, ABuildWithoutACloudServiceNamesNoneOfIt) {
    using Download = ModelDownloader::DownloadState;
    std::vector<SettingsState> states;
    for (const Mode mode : {Mode::cloud, Mode::local})
        for (const bool canRun : {true, false})
            for (const bool installed : {false, true})
                for (const OutputMode cleanup : allCases<OutputMode>())
                    for (const Download& download :
                         {Download{}, Download::downloading(0.5),
                          Download::failed(QStringLiteral("The download was interrupted."))})
                        states.push_back({mode, canRun, installed, cleanup, download});

    QStringList cloudBuild;
    for (const SettingsState& at : states) {
        cloudBuild << presentedTexts(at, true);
        if (at.mode == Mode::cloud)
            continue;  // never the mode in effect without the service
        const std::string label = std::string(at.canRun ? "can run" : "cannot run") +
                                  (at.installed ? ", installed, " : ", not installed, ") +
                                  rawValue(at.cleanup).toStdString();
        EXPECT_EQ(CloudWords::namedIn(presentedTexts(at, false)), QStringList()) << label;

        TranscriptionPresenter::Inputs in{at.mode, at.cleanup, at.canRun, {}, at.installed};
        in.cloudService = false;
        const auto transcription = TranscriptionPresenter::present(in);
        EXPECT_FALSE(transcription.modeCards[0].shown) << label;
        EXPECT_TRUE(transcription.modeCards[1].shown) << label;
        EXPECT_FALSE(transcription.cloudControlsVisible) << label;
        PrivacyPresenter::Inputs privacyIn;
        privacyIn.mode = at.mode;
        privacyIn.cloudService = false;
        EXPECT_FALSE(PrivacyPresenter::present(privacyIn).contextVisible) << label;
        EXPECT_FALSE(
            AccountPresenter::present(true, QStringLiteral("ada@example.com"), false).signedIn);
    }
    // The table tells the builds apart: with the service every one of these is said.
    const QStringList named = CloudWords::namedIn(cloudBuild);
    for (const char* word : {"Cloud", "OpenAI", "gpt-4o-mini-transcribe", "servers", "Signing in",
                             "checking for updates", "Sign in", "the server", "sign you out",
                             "signed in", "network calls"})
        EXPECT_TRUE(named.join(u'\n').contains(QLatin1String(word))) << word;
    TranscriptionPresenter::Inputs in{Mode::cloud, OutputMode::polish, true, {}, true};
    const auto transcription = TranscriptionPresenter::present(in);
    EXPECT_TRUE(transcription.modeCards[0].shown);
    EXPECT_TRUE(transcription.cloudControlsVisible);
}

// Diagnostics show only where the build names a telemetry service to send them to.
TEST_F(SettingsPresenters, DiagnosticsShowOnlyWhereTheBuildHasTelemetry) {
    PrivacyPresenter::Inputs in;
    for (const bool configured : {true, false}) {
        in.telemetryConfigured = configured;
        EXPECT_EQ(PrivacyPresenter::present(in).diagnosticsVisible, configured);
    }
}

TEST_F(SettingsPresenters, HotkeyCardsAndFootnoteForEachChoiceAndHandsFree) {
    using Choice = HotkeyPresenter::Choice;
    for (Choice choice : allCases<Choice>())
        for (bool handsFree : {false, true}) {
            const auto view = HotkeyPresenter::present(choice, handsFree, true);
            for (const auto& card : view.cards)
                EXPECT_EQ(card.selected, card.choice == choice);
            EXPECT_EQ(view.footnote.startsWith(QStringLiteral("A quick tap")), handsFree);
            EXPECT_EQ(view.footnote.startsWith(QStringLiteral("Voxmire recognizes a held key")),
                      !handsFree);
        }
    const auto view = HotkeyPresenter::present(Choice::fn, false, true);
    EXPECT_EQ(view.cards[1].title, QStringLiteral("Right Alt"));
    EXPECT_EQ(view.cards[2].badge, QStringLiteral("Ctrl Alt"));
    EXPECT_EQ(view.cards[2].accessibleName(),
              QStringLiteral("Control + Alt. Two-key chord. Universal compatibility — works on "
                             "every keyboard ever made — but slightly slower to engage than a "
                             "single key."));
    // Without an Fn key the default card says which key listens instead.
    EXPECT_TRUE(HotkeyPresenter::present(Choice::fn, false, false)
                    .cards[0]
                    .explanation.contains(QStringLiteral("listens to Right Alt")));
}

TEST_F(SettingsPresenters, PrivacyNoticesRetentionsAndInventory) {
    using Kind = LocalDataInventory::Kind;
    PrivacyPresenter::Inputs in;
    in.cpuBrand = QStringLiteral("Pentium");
    auto view = PrivacyPresenter::present(in);
    EXPECT_TRUE(view.modeNotice.isEmpty());
    EXPECT_TRUE(view.diagnosticsOn);
    EXPECT_FALSE(view.contextFollowsDictionaryNote);
    ASSERT_EQ(view.rows.size(), 4u);
    for (const auto& row : view.rows) {
        EXPECT_EQ(row.summaryText, QStringLiteral("Empty"));
        EXPECT_TRUE(row.isEmpty);
    }

    in.mode = Mode::local;
    view = PrivacyPresenter::present(in);
    EXPECT_TRUE(view.modeNoticeIsWarning);
    EXPECT_TRUE(view.modeNotice.startsWith(QStringLiteral("On-device model isn't installed yet")));
    // A build without a cloud service has no Cloud to switch back to.
    for (const bool cloud : {true, false}) {
        in.cloudService = cloud;
        EXPECT_EQ(PrivacyPresenter::present(in).modeNotice.contains(QStringLiteral("Cloud")),
                  cloud);
    }
    in.cloudService = true;
    in.modelInstalled = true;
    EXPECT_TRUE(PrivacyPresenter::present(in).modeNotice.isEmpty());
    in.canRunOnDevice = false;
    view = PrivacyPresenter::present(in);
    EXPECT_FALSE(view.modeNoticeIsWarning);
    EXPECT_TRUE(view.modeNotice.endsWith(QStringLiteral("This computer is using Pentium.")));
    EXPECT_TRUE(view.modeCards[1].disabled);

    in.vocabularyBiasing = false;
    in.analyticsOptedOut = true;
    in.counts = {{Kind::auditLog, 1234}, {Kind::takeAudio, 1}, {Kind::audioRecovery, 2}};
    in.sizes = {{Kind::takeAudio, 2100000}, {Kind::dictationRecovery, 300}};
    view = PrivacyPresenter::present(in);
    EXPECT_FALSE(view.contextEnabled);
    EXPECT_TRUE(view.contextFollowsDictionaryNote);
    EXPECT_FALSE(view.diagnosticsOn);
    QStringList summaries;
    QList<bool> empties;
    for (const auto& row : view.rows) {
        summaries << row.summaryText;
        empties << row.isEmpty;
    }
    EXPECT_EQ(summaries, QStringList({"1,234 entries", "2 takes", "1 take · 2.1 MB", "300 bytes"}));
    EXPECT_EQ(empties, QList<bool>({false, false, false, true}));

    using R = SettingsTypes::AuditLogRetention;
    const std::vector<std::pair<R, QString>> audit = {{R::days7, "Entries older than 7 days"},
                                                      {R::days30, "A month of history"},
                                                      {R::days90, "A quarter of history"},
                                                      {R::forever, "Nothing rolls off by age"},
                                                      {R::off, "Voxmire stops recording"}};
    for (const auto& [retention, start] : audit) {
        in.auditLogRetention = retention;
        EXPECT_TRUE(PrivacyPresenter::present(in).auditLogRetentionExplanation.startsWith(start));
    }
    using RR = SettingsTypes::RecoveryRetention;
    const std::vector<std::pair<RR, QString>> recovery = {
        {RR::off, "Only the most recent"},
        {RR::oneHour, "Lost dictations from the last hour"},
        {RR::oneDay, "A day of recoverable"}};
    for (const auto& [retention, start] : recovery) {
        in.recoveryRetention = retention;
        EXPECT_TRUE(PrivacyPresenter::present(in).recoveryRetentionExplanation.startsWith(start));
    }
    EXPECT_TRUE(PrivacyPresenter::retentionChoiceNeedsConfirmation(R::forever, R::off));
    EXPECT_FALSE(PrivacyPresenter::retentionChoiceNeedsConfirmation(R::off, R::off));
    EXPECT_FALSE(PrivacyPresenter::retentionChoiceNeedsConfirmation(R::off, R::days7));
}

TEST_F(SettingsPresenters, ModelForEachDownloaderStateAndProcessor) {
    using K = ModelPresenter::Kind;
    using C = ModelPresenter::StatusColour;
    using A = ModelPresenter::Action;
    using W = ModelPresenter::Warning;
    struct Case {
        K kind;
        bool installed;
        Mode mode;
        C colour;
        QString label;
        A action;
        W warning;
    };
    const std::vector<Case> cases = {
        {K::idle, false, Mode::cloud, C::gray, "Not installed", A::download, W::none},
        {K::idle, false, Mode::local, C::gray, "Not installed", A::download, W::notInstalled},
        {K::idle, true, Mode::local, C::green, "Installed", A::remove, W::none},
        {K::checkingDiskSpace, false, Mode::local, C::yellow, "Preparing…", A::viewProgress,
         W::none},
        {K::downloading, false, Mode::local, C::yellow, "Downloading 50%", A::viewProgress,
         W::none},
        {K::verifying, false, Mode::cloud, C::yellow, "Verifying…", A::viewProgress, W::none},
        {K::ready, true, Mode::local, C::green, "Installed", A::remove, W::none},
        {K::failed, false, Mode::local, C::red, "Needs attention", A::tryAgain, W::failure},
    };
    for (const Case& c : cases) {
        ModelPresenter::Inputs in{
            true, QStringLiteral("Ryzen 7"), c.mode, {c.kind, 0.5, {}, {}}, {}};
        in.state.message = QStringLiteral("Not enough disk space.");
        if (c.installed)
            in.installedBytes = 3100000000;
        const auto view = ModelPresenter::present(in);
        EXPECT_EQ(view.statusColour, c.colour) << c.label.toStdString();
        EXPECT_EQ(view.statusLabel, c.label);
        EXPECT_EQ(view.action, c.action) << c.label.toStdString();
        EXPECT_EQ(view.warning, c.warning) << c.label.toStdString();
        EXPECT_TRUE(view.whatRunsWhereVisible);
    }
    for (const bool cloud : {true, false}) {
        ModelPresenter::Inputs in{true, QStringLiteral("Ryzen 7"), Mode::local, {}, {}, cloud};
        const auto view = ModelPresenter::present(in);
        EXPECT_EQ(view.warning, W::notInstalled);
        EXPECT_TRUE(view.warningText.endsWith(cloud ? QStringLiteral(" or switch back to Cloud.")
                                                    : QStringLiteral("until you download it.")));
    }
    ModelPresenter::Inputs in{
        true, QStringLiteral("Ryzen 7"), Mode::local, {K::failed, 0, {}, {}}, {}};
    in.state.message = QStringLiteral("The download was interrupted.");
    auto view = ModelPresenter::present(in);
    EXPECT_EQ(view.warningText, in.state.message);
    EXPECT_EQ(view.actionTitle, QStringLiteral("Try again"));
    EXPECT_TRUE(view.actionProminent);
    EXPECT_EQ(view.detailLine, QStringLiteral("Ryzen 7  ·  574.0 MB download  ·  Runs on the CPU"));

    in.state = ModelDownloader::DownloadState::idle();
    in.installedBytes = 3100000000;
    view = ModelPresenter::present(in);
    EXPECT_EQ(view.detailLine, QStringLiteral("Ryzen 7  ·  3.1 GB on disk  ·  Runs on the CPU"));
    EXPECT_EQ(
        view.cardAccessibleName,
        QStringLiteral("Whisper Large v3 Turbo. Installed. Ryzen 7  ·  3.1 GB on disk  ·  Runs "
                       "on the CPU"));
    EXPECT_EQ(view.actionTitle, QStringLiteral("Remove…"));
    EXPECT_FALSE(view.actionProminent);

    in = {false, QStringLiteral("Unknown CPU"), Mode::local, {}, {}};
    view = ModelPresenter::present(in);
    EXPECT_EQ(view.statusLabel, QStringLiteral("Unavailable"));
    EXPECT_EQ(view.detailLine, QStringLiteral("This computer · Unknown CPU"));
    EXPECT_EQ(view.action, A::none);
    EXPECT_EQ(view.warning, W::none);
    EXPECT_FALSE(view.whatRunsWhereVisible);
    EXPECT_TRUE(view.subtitle.startsWith(QStringLiteral("On-device transcription requires")));
}

// The Transcription section, the Model section and the download window name one size for the
// model this build offers, written alike.
TEST_F(SettingsPresenters, EveryWindowNamesThePinnedModelsSize) {
    static const QRegularExpression size(QStringLiteral("[0-9][0-9.,]* [KMG]B"));
    const auto sizeIn = [](const QString& text) { return size.match(text).captured(); };
    const QList<ModelPin> pins = ModelSource::offeredVariants();
    ASSERT_EQ(pins.size(), 1);

    const QString downloadWindow = sizeIn(ModelDownloadView::explanationText(pins[0].size));
    EXPECT_EQ(downloadWindow, QStringLiteral("574.0 MB"));
    EXPECT_EQ(sizeIn(SettingsStore::privacySummary(Mode::local)), downloadWindow);
    const ModelPresenter::Inputs model{true, QStringLiteral("Ryzen 7"), Mode::local, {}, {}};
    EXPECT_EQ(sizeIn(ModelPresenter::present(model).detailLine), downloadWindow);
}

TEST_F(SettingsPresenters, VocabularyTokenLineLearnedNotesAndAddButton) {
    auto view = VocabularyPresenter::present({}, {}, QStringLiteral("   "));
    EXPECT_FALSE(view.tokenLineVisible);
    EXPECT_TRUE(view.emptyStateVisible);
    EXPECT_FALSE(view.addEnabled);
    EXPECT_TRUE(VocabularyPresenter::present({}, {}, QStringLiteral(" a ")).addEnabled);

    view = VocabularyPresenter::present({QStringLiteral("Okonkwo"), QStringLiteral("Reykjavík")},
                                        {QStringLiteral("okonkwo")}, {});
    EXPECT_TRUE(view.tokenLineVisible);
    EXPECT_EQ(view.rows,
              (std::vector<VocabularyPresenter::Row>{{"Okonkwo", true}, {"Reykjavík", false}}));
    EXPECT_EQ(view.tokenCount, QStringLiteral("~11 of 244"));
    EXPECT_EQ(view.tokenAccessibleName,
              QStringLiteral("Approximately 11 of 244 OpenAI tokens used by the current "
                             "dictionary slice of the transcription prompt."));

    // The count is emphasised from the budget up: one long term of 945 characters costs 243
    // tokens, one of 949 costs 244.
    view = VocabularyPresenter::present({QString(945, u'a')}, {}, {});
    EXPECT_EQ(view.tokenCount, QStringLiteral("~243 of 244"));
    EXPECT_FALSE(view.tokenCountAtBudget);
    view = VocabularyPresenter::present({QString(949, u'a')}, {}, {});
    EXPECT_EQ(view.tokenCount, QStringLiteral("~244 of 244"));
    EXPECT_TRUE(view.tokenCountAtBudget);
}

TEST_F(SettingsPresenters, SnippetsFormAndRows) {
    EXPECT_FALSE(SnippetsPresenter::addEnabled(QStringLiteral(" "), QStringLiteral("x")));
    EXPECT_FALSE(SnippetsPresenter::addEnabled(QStringLiteral("sig"), QStringLiteral("\n ")));
    EXPECT_TRUE(SnippetsPresenter::addEnabled(QStringLiteral("sig"), QStringLiteral("Best")));
    Snippet snippet{QUuid::createUuid(), QStringLiteral("sig"), QStringLiteral("Best, Ada"), true,
                    std::nullopt};
    EXPECT_EQ(SnippetsPresenter::rowAccessibleName(snippet),
              QStringLiteral("Snippet, trigger sig, expands to Best, Ada. Enabled."));
    snippet.enabled = false;
    EXPECT_TRUE(
        SnippetsPresenter::rowAccessibleName(snippet).endsWith(QStringLiteral("Disabled.")));
    EXPECT_TRUE(SnippetsPresenter::explanation().contains(QStringLiteral("Up to 200 snippets")));
}

TEST_F(SettingsPresenters, AccountSignedInAndOut) {
    auto view = AccountPresenter::present(false, std::nullopt);
    EXPECT_FALSE(view.signedIn);
    EXPECT_EQ(view.buttonTitle, QStringLiteral("Sign in…"));
    view = AccountPresenter::present(true, QStringLiteral("ada@example.com"));
    EXPECT_EQ(view.emailLine, QStringLiteral("ada@example.com"));
    EXPECT_EQ(view.buttonTitle, QStringLiteral("Sign out"));
    // An empty address hides the line.
    EXPECT_TRUE(AccountPresenter::present(true, QString()).emailLine.isEmpty());
}

TEST_F(SettingsPresenters, PerAppOverridesListInstalledFirstAndOfferEachNewApplicationOnce) {
    // Only Terminal and Firefox have desktop entries here.
    const auto installed = [](const QString& id) {
        return id == QLatin1String("org.gnome.Terminal") || id == QLatin1String("firefox");
    };
    const auto nameOf = [](const QString& id) {
        return PerAppOverridesPresenter::appDisplayName(
            id, id == QLatin1String("org.gnome.Terminal")
                    ? std::optional(QStringLiteral("Terminal"))
                    : std::nullopt);
    };
    EXPECT_EQ(nameOf(QStringLiteral("com.example.Editor")), QStringLiteral("Editor"));
    EXPECT_EQ(nameOf(QStringLiteral("kate")), QStringLiteral("kate"));
    EXPECT_EQ(nameOf(QStringLiteral("..")), QStringLiteral(".."));
    EXPECT_EQ(nameOf(QString()), QString());

    const OutputOverrides overrides = {
        {QStringLiteral("org.gnome.Terminal"), OutputMode::verbatim},
        {QStringLiteral("zed"), OutputMode::polish},
        {QStringLiteral("com.example.alpha"), OutputMode::editorial}};
    QStringList names;
    for (const auto& row : PerAppOverridesPresenter::rows(overrides, nameOf, installed))
        names << row.displayName;
    EXPECT_EQ(names, QStringList({"Terminal", "alpha", "zed"}));
    EXPECT_TRUE(PerAppOverridesPresenter::rows({}, nameOf, installed).empty());

    // Running: duplicates by id and by the case of the id, an application with an override
    // under another case, one without an id, and this application.
    const QList<RunningApplication> running = {
        {QStringLiteral("ORG.GNOME.TERMINAL"), QStringLiteral("Terminal"), 1},
        {QStringLiteral("com.example.beta"), QString(), 2},
        {QStringLiteral("Discord"), QStringLiteral("Discord"), 3},
        {QStringLiteral("firefox"), QStringLiteral("Firefox"), 4},
        {QStringLiteral("firefox"), QStringLiteral("Firefox"), 5},
        {QStringLiteral("discord"), QStringLiteral("discord"), 6},
        {QString(), QStringLiteral("Unknown"), 7},
        {QStringLiteral("com.voxmire.Voxmire.dev"), QStringLiteral("Voxmire"), 8},
    };
    const auto candidates = PerAppOverridesPresenter::candidates(
        running, {QStringLiteral("org.gnome.Terminal")}, QStringLiteral("com.voxmire.Voxmire.dev"),
        nameOf, installed);
    EXPECT_EQ(candidates,
              (std::vector<PerAppOverridesPresenter::Candidate>{
                  {"firefox", "Firefox"}, {"com.example.beta", "beta"}, {"Discord", "Discord"}}));

    EXPECT_EQ(PerAppOverridesPresenter::initialPickedMode(OutputMode::verbatim),
              OutputMode::polish);
    EXPECT_EQ(PerAppOverridesPresenter::initialPickedMode(OutputMode::polish), OutputMode::polish);
    EXPECT_EQ(PerAppOverridesPresenter::initialPickedMode(OutputMode::editorial),
              OutputMode::editorial);
}

}  // namespace
