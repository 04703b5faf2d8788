#pragma once

#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "Windows/Welcome/WelcomeWizard.h"

class QVBoxLayout;
class StepDots;

// The onboarding window's content: the paper background, the step dots and the current
// page, rebuilt from the wizard whenever it changes. Return clicks the page's primary
// button.
class WelcomeWizardView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize size{520, 640};

    explicit WelcomeWizardView(WelcomeWizard& wizard, QWidget* parent = nullptr);

    WelcomeWizard& wizard() { return wizard_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    QWidget* welcomePage();
    QWidget* permissionPage(PermissionKind kind);
    QWidget* readyPage();
    QPushButton* addPrimary(QVBoxLayout* layout, const QString& title,
                            std::function<void()> action);
    void addButton(QVBoxLayout* layout, QPushButton* button, std::function<void()> action);

    WelcomeWizard& wizard_;
    StepDots* dots_;
    QWidget* page_ = nullptr;
    QPointer<QPushButton> primary_;
    bool appeared_ = false;
};
