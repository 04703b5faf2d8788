#include <gtest/gtest.h>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <optional>

#include "Platform/UserDefaults.h"
#include "Settings/SettingsStore.h"
#include "harness/TestSupport.h"

namespace {

using S = SettingsStore;

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ =
            TestSupport::testRoot() + QStringLiteral("/settings-") +
            QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
            QStringLiteral(".json");
        QFile::remove(path_);
        defaults_ = std::make_unique<UserDefaults>(path_);
    }
    UserDefaults& defaults() { return *defaults_; }
    // A store loaded afresh from what the defaults hold, as at the next launch.
    std::unique_ptr<S> launch(bool cloudService = true) {
        defaults_ = std::make_unique<UserDefaults>(path_);
        return std::make_unique<S>(*defaults_, cloudService);
    }
    QJsonObject storedOverrides() {
        return QJsonDocument::fromJson(
                   defaults().object(QStringLiteral("perAppOutputOverrides")).toByteArray())
            .object();
    }

    QString path_;
    std::unique_ptr<UserDefaults> defaults_;
};

QStringList allSeedIDs() {
    QStringList ids;
    for (const auto& [id, mode] : outputOverrideSeeds())
        ids.append(id);
    return ids;
}

}  // namespace

TEST_F(SettingsStoreTest, FirstLaunchGivesDefaultsAndWritesTheSeeds) {
    auto store = launch();
    EXPECT_EQ(store->hotkey(), S::HotkeyChoice::fn);
    EXPECT_EQ(store->transcriptionMode(), S::TranscriptionMode::cloud);
    EXPECT_EQ(store->auditLogRetention(), S::AuditLogRetention::forever);
    EXPECT_EQ(store->recoveryRetention(), S::RecoveryRetention::oneHour);
    EXPECT_EQ(store->cueSet(), CueSet::zeph);
    EXPECT_EQ(store->cueVolume(), 0.5);
    EXPECT_EQ(store->defaultOutputMode(), OutputMode::verbatim);
    EXPECT_TRUE(store->streamingTranscriptionEnabled());
    EXPECT_FALSE(store->keepTakeAudio());
    EXPECT_FALSE(store->contextBiasingEnabled());
    EXPECT_FALSE(store->handsFree());
    EXPECT_TRUE(store->cloudLocalFallbackEnabled());
    EXPECT_EQ(store->perAppOutputOverrides().size(), outputOverrideSeeds().size());
    EXPECT_EQ(storedOverrides().size(), qsizetype(outputOverrideSeeds().size()));
    EXPECT_EQ(defaults().storedStringArray(QStringLiteral("appliedOutputOverrideSeeds")),
              allSeedIDs());
}

TEST_F(SettingsStoreTest, LoadRules) {
    struct Case {
        const char* key;
        QVariant stored;
        std::function<QString(const S&)> read;
        QString expected;
    };
    const auto str = [](auto e) { return rawValue(e); };
    const auto boolean = [](bool b) {
        return b ? QStringLiteral("true") : QStringLiteral("false");
    };
    const Case cases[] = {
        {"hotkey", QStringLiteral("right_opt"), [&](const S& s) { return str(s.hotkey()); },
         "right_opt"},
        {"hotkey", QStringLiteral("Right_Opt"), [&](const S& s) { return str(s.hotkey()); }, "fn"},
        {"transcriptionMode", QStringLiteral("local"),
         [&](const S& s) { return str(s.transcriptionMode()); }, "local"},
        {"transcriptionMode", QStringLiteral("Local"),
         [&](const S& s) { return str(s.transcriptionMode()); }, "cloud"},
        {"transcriptionMode", true, [&](const S& s) { return str(s.transcriptionMode()); },
         "cloud"},
        {"auditLogRetention", QStringLiteral("14d"),
         [&](const S& s) { return str(s.auditLogRetention()); }, "forever"},
        {"auditLogRetention", QStringLiteral("7d"),
         [&](const S& s) { return str(s.auditLogRetention()); }, "7d"},
        {"recoveryRetention", QStringLiteral("2h"),
         [&](const S& s) { return str(s.recoveryRetention()); }, "1h"},
        {"cueSet", QStringLiteral("bells"), [&](const S& s) { return str(s.cueSet()); }, "zeph"},
        {"defaultOutputMode", QStringLiteral("polish"),
         [&](const S& s) { return str(s.defaultOutputMode()); }, "polish"},
        {"cueVolume", 1.7, [](const S& s) { return QString::number(s.cueVolume()); }, "1"},
        {"cueVolume", -0.2, [](const S& s) { return QString::number(s.cueVolume()); }, "0"},
        {"cueVolume", QStringLiteral("0.9"),
         [](const S& s) { return QString::number(s.cueVolume()); }, "0.5"},
        {"handsFreeRecording", true, [&](const S& s) { return boolean(s.handsFree()); }, "true"},
        {"handsFree", true, [&](const S& s) { return boolean(s.handsFree()); }, "false"},
        {"playSounds", QStringLiteral("yes"), [&](const S& s) { return boolean(s.playSounds()); },
         "true"},
        {"playSounds", false, [&](const S& s) { return boolean(s.playSounds()); }, "false"},
        {"playSounds", qint64(0), [&](const S& s) { return boolean(s.playSounds()); }, "false"},
        {"playSounds", qint64(7), [&](const S& s) { return boolean(s.playSounds()); }, "true"},
        {"contextBiasingEnabled", QStringLiteral("true"),
         [&](const S& s) { return boolean(s.contextBiasingEnabled()); }, "false"},
        // keepTakeAudio takes the lenient platform reading of the key.
        {"keepTakeAudio", QStringLiteral("YES"),
         [&](const S& s) { return boolean(s.keepTakeAudio()); }, "true"},
    };
    for (const Case& c : cases) {
        SetUp();
        defaults().set(QLatin1String(c.key), c.stored);
        EXPECT_EQ(c.read(*launch()), c.expected)
            << c.key << " = " << c.stored.toString().toStdString();
    }
}

TEST_F(SettingsStoreTest, AssignmentsPersistAndRunTheirSideEffects) {
    auto store = launch();
    std::vector<QString> effects;
    store->setStoreHooks({
        [&](S::AuditLogRetention r) { effects.push_back(QStringLiteral("audit ") + rawValue(r)); },
        [&](S::RecoveryRetention r) {
            effects.push_back(QStringLiteral("recovery ") + rawValue(r));
        },
        [&] { effects.push_back(QStringLiteral("delete kept")); },
    });
    QSignalSpy changed(store.get(), &S::changed);
    store->setCueVolume(1.7);
    store->setHandsFree(true);
    store->setKeepTakeAudio(false);  // unchanged, still deletes
    store->setKeepTakeAudio(true);
    store->setAuditLogRetention(S::AuditLogRetention::forever);  // unchanged, applied again
    store->setRecoveryRetention(S::RecoveryRetention::off);
    EXPECT_EQ(effects,
              (std::vector<QString>{QStringLiteral("delete kept"), QStringLiteral("audit forever"),
                                    QStringLiteral("recovery off")}));
    EXPECT_EQ(changed.count(), 4);  // the unchanged assignments announce nothing
    EXPECT_EQ(defaults().storedNumber(QStringLiteral("cueVolume")), 1.7);
    EXPECT_EQ(defaults().storedBool(QStringLiteral("handsFreeRecording")), true);
    EXPECT_EQ(defaults().storedString(QStringLiteral("recoveryRetention")), QStringLiteral("off"));
    EXPECT_EQ(launch()->cueVolume(), 1.0);
}

// Each setting announces a change once, on its typed signal where others follow it; setting
// the value it already holds announces nothing.
TEST_F(SettingsStoreTest, SignalsComeOnlyWithARealChange) {
    struct Case {
        const char* name;
        bool cloudService;
        std::function<void(S&)> setCurrent;
        std::function<void(S&)> setOther;
        QStringList expected;
    };
    const Case cases[] = {
        {"hotkey",
         true,
         [](S& s) { s.setHotkey(S::HotkeyChoice::fn); },
         [](S& s) { s.setHotkey(S::HotkeyChoice::rightAlt); },
         {"hotkey", "hotkeyChanged right_opt"}},
        {"mode",
         true,
         [](S& s) { s.setTranscriptionMode(S::TranscriptionMode::cloud); },
         [](S& s) { s.setTranscriptionMode(S::TranscriptionMode::local); },
         {"transcriptionMode", "transcriptionModeChanged local"}},
        {"mode without a cloud service",
         false,
         [](S& s) { s.setTranscriptionMode(S::TranscriptionMode::local); },
         [](S& s) { s.setTranscriptionMode(S::TranscriptionMode::cloud); },
         {}},
        {"flag",
         true,
         [](S& s) { s.setHandsFree(false); },
         [](S& s) { s.setHandsFree(true); },
         {"handsFreeRecording"}},
        {"volume",
         true,
         [](S& s) { s.setCueVolume(0.5); },
         [](S& s) { s.setCueVolume(0.8); },
         {"cueVolume"}},
        {"retention",
         true,
         [](S& s) { s.setAuditLogRetention(S::AuditLogRetention::forever); },
         [](S& s) { s.setAuditLogRetention(S::AuditLogRetention::off); },
         {"auditLogRetention"}},
        {"overrides",
         true,
         [](S& s) { s.setPerAppOutputOverrides(s.perAppOutputOverrides()); },
         [](S& s) { s.setPerAppOutputOverrides({}); },
         {"perAppOutputOverrides"}},
    };
    for (const Case& c : cases) {
        SetUp();
        auto store = launch(c.cloudService);
        QStringList events;
        QObject::connect(store.get(), &S::changed, [&](const QString& key) { events << key; });
        QObject::connect(store.get(), &S::hotkeyChanged, [&](S::HotkeyChoice choice) {
            events << "hotkeyChanged " + rawValue(choice);
        });
        QObject::connect(store.get(), &S::transcriptionModeChanged, [&](S::TranscriptionMode mode) {
            events << "transcriptionModeChanged " + rawValue(mode);
        });
        c.setCurrent(*store);
        c.setOther(*store);
        c.setOther(*store);
        EXPECT_EQ(events, c.expected) << c.name;
    }
}

TEST_F(SettingsStoreTest, AKeyIsStoredOnlyAsAValidChoiceOrByAnAssignment) {
    for (const auto& [stored, expected] :
         {std::pair{QStringLiteral("ctrl_opt"), true}, std::pair{QStringLiteral("Fn"), false}}) {
        SetUp();
        defaults().set(QStringLiteral("hotkey"), stored);
        EXPECT_EQ(launch()->hotkeyStored(), expected) << stored.toStdString();
    }
    SetUp();
    auto store = launch();
    EXPECT_FALSE(store->hotkeyStored());
    store->setHotkey(S::HotkeyChoice::fn);
    EXPECT_TRUE(store->hotkeyStored());
    EXPECT_TRUE(launch()->hotkeyStored());
}

TEST_F(SettingsStoreTest, OverridesWithoutAppliedListTakeNoSeeds) {
    const QByteArray data = R"({"org.gnome.Terminal":"polish","com.example.App":"shouty"})";
    defaults().set(QStringLiteral("perAppOutputOverrides"), data);
    auto store = launch();
    EXPECT_EQ(store->perAppOutputOverrides(),
              (OutputOverrides{{QStringLiteral("org.gnome.Terminal"), OutputMode::polish}}));
    EXPECT_EQ(defaults().storedStringArray(QStringLiteral("appliedOutputOverrideSeeds")),
              allSeedIDs());
    EXPECT_EQ(defaults().object(QStringLiteral("perAppOutputOverrides")).toByteArray(), data);
}

TEST_F(SettingsStoreTest, EachSeedIsMergedOnce) {
    QStringList applied = allSeedIDs();
    applied.removeAll(QStringLiteral("dev.zed.Zed"));
    applied.removeAll(QStringLiteral("org.gnome.Terminal"));
    defaults().set(QStringLiteral("appliedOutputOverrideSeeds"), QVariant(applied));
    defaults().set(QStringLiteral("perAppOutputOverrides"),
                   QByteArray(R"({"org.gnome.Terminal":"polish"})"));

    auto store = launch();
    // Zed is merged and recorded; Terminal is held by the user's own override and not recorded.
    EXPECT_EQ(store->perAppOutputOverrides().value(QStringLiteral("dev.zed.Zed")),
              OutputMode::verbatim);
    EXPECT_EQ(store->perAppOutputOverrides().value(QStringLiteral("org.gnome.Terminal")),
              OutputMode::polish);
    EXPECT_TRUE(storedOverrides().contains(QStringLiteral("dev.zed.Zed")));
    auto recorded =
        defaults().storedStringArray(QStringLiteral("appliedOutputOverrideSeeds")).value();
    EXPECT_TRUE(recorded.contains(QStringLiteral("dev.zed.Zed")));
    EXPECT_FALSE(recorded.contains(QStringLiteral("org.gnome.Terminal")));

    // The user removes both; Zed stays removed, Terminal's seed arrives at the next launch.
    OutputOverrides overrides = store->perAppOutputOverrides();
    overrides.remove(QStringLiteral("dev.zed.Zed"));
    overrides.remove(QStringLiteral("org.gnome.Terminal"));
    store->setPerAppOutputOverrides(overrides);
    store = launch();
    EXPECT_FALSE(store->perAppOutputOverrides().contains(QStringLiteral("dev.zed.Zed")));
    EXPECT_EQ(store->perAppOutputOverrides().value(QStringLiteral("org.gnome.Terminal")),
              OutputMode::verbatim);
    store = launch();
    EXPECT_EQ(store->perAppOutputOverrides().size(), overrides.size() + 1);
}

// Seeds of an earlier release that are seeds no more (another system's ids) leave the list,
// unless the user gave them a mode of their own; the others stay as they are.
TEST_F(SettingsStoreTest, RetiredSeedsLeaveUnlessTheUserChangedThem) {
    QStringList applied = allSeedIDs();
    applied << QStringLiteral("com.apple.MobileSMS") << QStringLiteral("com.hnc.Discord");
    defaults().set(QStringLiteral("appliedOutputOverrideSeeds"), QVariant(applied));
    defaults().set(QStringLiteral("perAppOutputOverrides"),
                   QByteArray(R"({"com.apple.MobileSMS":"verbatim","com.hnc.Discord":"polish",)"
                              R"("org.example.Notes":"verbatim","kitty":"verbatim"})"));
    auto store = launch();
    EXPECT_EQ(store->perAppOutputOverrides(),
              (OutputOverrides{{QStringLiteral("com.hnc.Discord"), OutputMode::polish},
                               {QStringLiteral("org.example.Notes"), OutputMode::verbatim},
                               {QStringLiteral("kitty"), OutputMode::verbatim}}));
    EXPECT_FALSE(storedOverrides().contains(QStringLiteral("com.apple.MobileSMS")));
    EXPECT_EQ(defaults().storedStringArray(QStringLiteral("appliedOutputOverrideSeeds")),
              allSeedIDs());
}

// An application's id is matched without regard to case (its X class and its Wayland app id
// may differ in case only); an override of the exact id wins.
TEST_F(SettingsStoreTest, OverridesMatchTheApplicationIdWithoutRegardToCase) {
    auto store = launch();
    store->setDefaultOutputMode(OutputMode::editorial);
    store->setPerAppOutputOverrides({{QStringLiteral("Slack"), OutputMode::polish},
                                     {QStringLiteral("kitty"), OutputMode::verbatim},
                                     {QStringLiteral("KITTY"), OutputMode::polish}});
    const std::pair<const char*, OutputMode> cases[] = {
        {"slack", OutputMode::polish},
        {"SLACK", OutputMode::polish},
        {"kitty", OutputMode::verbatim},
        {"KITTY", OutputMode::polish},
        {"org.example.Other", OutputMode::editorial},
    };
    for (const auto& [id, mode] : cases) {
        EXPECT_EQ(effectiveOutputMode(*store, QString::fromLatin1(id), false), mode) << id;
        EXPECT_EQ(effectiveOutputMode(*store, QString::fromLatin1(id), true), OutputMode::verbatim)
            << id;
    }
}

TEST_F(SettingsStoreTest, UnusableOverrideDataIsReplacedBySeeds) {
    for (const QVariant& bad :
         {QVariant(QByteArray("not json")), QVariant(QByteArray("[1]")),
          QVariant(QByteArray(R"({"a":3})")), QVariant(QStringLiteral("{}"))}) {
        SetUp();
        defaults().set(QStringLiteral("perAppOutputOverrides"), bad);
        defaults().set(QStringLiteral("appliedOutputOverrideSeeds"), QVariant(QStringList()));
        auto store = launch();
        EXPECT_EQ(store->perAppOutputOverrides().size(), outputOverrideSeeds().size());
        EXPECT_EQ(defaults().storedStringArray(QStringLiteral("appliedOutputOverrideSeeds")),
                  allSeedIDs());
    }
}

// A build without a cloud service dictates on this computer whatever is stored, and keeps
// the stored choice for a build that has the service.
TEST_F(SettingsStoreTest, TheModeInEffectForBuildsWithAndWithoutACloudService) {
    using Mode = S::TranscriptionMode;
    struct Case {
        std::optional<QString> stored;
        bool cloudService;
        Mode effective;
    };
    const std::vector<Case> cases = {
        {std::nullopt, true, Mode::cloud},
        {QStringLiteral("cloud"), true, Mode::cloud},
        {QStringLiteral("local"), true, Mode::local},
        {std::nullopt, false, Mode::local},
        {QStringLiteral("cloud"), false, Mode::local},
        {QStringLiteral("local"), false, Mode::local},
    };
    for (const Case& c : cases) {
        QFile::remove(path_);
        if (c.stored) {
            launch();
            defaults().set(QStringLiteral("transcriptionMode"), *c.stored);
        }
        const auto store = launch(c.cloudService);
        const std::string label = c.stored.value_or(QStringLiteral("nothing")).toStdString() +
                                  (c.cloudService ? " with the service" : " without it");
        EXPECT_EQ(store->cloudService(), c.cloudService) << label;
        EXPECT_EQ(store->transcriptionMode(), c.effective) << label;

        // Without the service a change of mode is not stored: the next build finds the choice.
        store->setTranscriptionMode(c.effective == Mode::cloud ? Mode::local : Mode::cloud);
        const auto next = launch();
        EXPECT_EQ(next->storedTranscriptionMode() == Mode::local,
                  c.cloudService ? c.effective == Mode::cloud : c.stored == QStringLiteral("local"))
            << label;
    }
}

TEST(OutputModeTest, EffectiveModeAndRows) {
    SettingsStore& settings = SettingsStore::shared();
    settings.setDefaultOutputMode(OutputMode::polish);
    settings.setPerAppOutputOverrides(
        {{QStringLiteral("org.example.Editor"), OutputMode::editorial}});
    struct Case {
        std::optional<QString> bundle;
        bool onDevice;
        OutputMode expected;
    };
    const Case cases[] = {
        {QStringLiteral("org.example.Editor"), true, OutputMode::verbatim},
        {QStringLiteral("org.example.Editor"), false, OutputMode::editorial},
        {QStringLiteral("org.example.editor"), false, OutputMode::editorial},  // any case
        {QString(), false, OutputMode::polish},
        {std::nullopt, false, OutputMode::polish},
    };
    for (const Case& c : cases)
        EXPECT_EQ(effectiveOutputMode(c.bundle, c.onDevice), c.expected);

    const auto rows = perAppOverrideRows(settings.perAppOutputOverrides(),
                                         [](const QString& id) { return id.toUpper(); });
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].displayName, QStringLiteral("ORG.EXAMPLE.EDITOR"));
    EXPECT_EQ(outputModeTitle(rows[0].mode), QStringLiteral("Editorial"));
    EXPECT_EQ(fromRawValue<OutputMode>(QStringLiteral("Polish")), std::nullopt);
}

TEST(PrivacySummary, NamesTheModelsAndTheDownloadSize) {
    EXPECT_TRUE(SettingsStore::privacySummary(S::TranscriptionMode::cloud)
                    .contains(QStringLiteral("gpt-4o-mini-transcribe")));
    const QString local = SettingsStore::privacySummary(S::TranscriptionMode::local);
    EXPECT_TRUE(local.startsWith(
        QStringLiteral("Transcription happens on this computer and the audio is never uploaded.")));
    EXPECT_TRUE(local.contains(QStringLiteral("574.0 MB"))) << local.toStdString();
}
