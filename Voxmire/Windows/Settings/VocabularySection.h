#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
struct SettingsWindowDependencies;

// The personal dictionary: add a term, remove one for good, the prompt budget it takes and
// name learning. The add field keeps its text and caret while the dictionary or a setting
// changes.
class VocabularySection : public QWidget {
    Q_OBJECT
public:
    explicit VocabularySection(SettingsWindowDependencies& dependencies, QWidget* parent = nullptr);

    void refresh();
    // Adds the trimmed draft (nothing when it is blank) and empties the field.
    void addNewTerm();

    QLineEdit* draft() const { return draft_; }
    QPushButton* addButton() const { return add_; }

private:
    void rebuildTerms();

    SettingsWindowDependencies& d_;
    QLabel* intro_ = nullptr;
    QWidget* tokenLine_;
    QLabel* tokenCount_;
    QCheckBox* learnNames_;
    QLineEdit* draft_;
    QPushButton* add_;
    QWidget* list_;
    QVBoxLayout* rows_;
    QLabel* empty_;
    QStringList shownTerms_;
    QSet<QString> shownLearned_;
    bool built_ = false;
};
