#pragma once

#include <QTimer>
#include <QWidget>
#include <optional>

#include "Windows/Settings/SettingsSection.h"

class AccountSection;
class HotkeySection;
class ModelSection;
class PrivacySection;
class QListWidget;
class QStackedWidget;
class SnippetsSection;
class TranscriptionSection;
class VocabularySection;
struct SettingsWindowDependencies;

// The settings window: the sidebar of sections beside a scrolling pane with the selected
// one. Every section updates in place when a setting, the dictionary, the snippets, the
// account or the model changes. Its frame is kept under "VoxmireSettingsWindow" and comes
// back on a screen that still exists.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kFrameKey = "VoxmireSettingsWindow";

    explicit SettingsWindow(SettingsWindowDependencies& dependencies, QWidget* parent = nullptr);

    SettingsSection section() const { return section_; }
    void setSection(SettingsSection section);
    // A request of the navigation: taken when the window is on screen (the next time it is
    // shown otherwise); the later of two requests wins.
    void requestSection(SettingsSection section);
    std::optional<SettingsSection> requestedSection() const { return requested_; }

    TranscriptionSection* transcription() const { return transcription_; }
    PrivacySection* privacy() const { return privacy_; }
    ModelSection* model() const { return model_; }
    HotkeySection* hotkey() const { return hotkey_; }
    VocabularySection* vocabulary() const { return vocabulary_; }
    SnippetsSection* snippets() const { return snippets_; }
    AccountSection* account() const { return account_; }

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyRequestedSection();
    void refreshSections();
    void restoreFrame();
    void saveFrame();

    SettingsWindowDependencies& d_;
    QListWidget* sidebar_;
    QStackedWidget* pane_;
    TranscriptionSection* transcription_;
    PrivacySection* privacy_;
    ModelSection* model_;
    HotkeySection* hotkey_;
    VocabularySection* vocabulary_;
    SnippetsSection* snippets_;
    AccountSection* account_;
    SettingsSection section_ = SettingsSection::transcription;
    std::optional<SettingsSection> requested_;
    QTimer frameSave_;
    bool frameRestored_ = false;
};
