#include "Windows/Welcome/WelcomeWizard.h"

#include <QPointer>
#include <algorithm>

#include "Support/Async.h"

WelcomeWizard::WelcomeWizard(Dependencies dependencies, Callbacks callbacks, QObject* parent)
    : QObject(parent),
      perms_(dependencies.perms),
      clock_(dependencies.clock),
      signedIn_(std::move(dependencies.signedIn)),
      keyInEffect_(std::move(dependencies.keyInEffect)),
      cloudService_(dependencies.cloudService),
      modelInstalled_(std::move(dependencies.modelInstalled)),
      rightAltShiftsLevelThree_(std::move(dependencies.rightAltShiftsLevelThree)),
      keyBoundBySway_(std::move(dependencies.keyBoundBySway)),
      callbacks_(std::move(callbacks)),
      seenMicrophone_(perms_.microphone()),
      seenAccessibility_(perms_.accessibility()) {
    connect(&perms_, &PermissionManager::microphoneChanged, this, [this] {
        statusChanged(PermissionKind::microphone, seenMicrophone_, perms_.microphone());
    });
    connect(&perms_, &PermissionManager::accessibilityChanged, this, [this] {
        statusChanged(PermissionKind::accessibility, seenAccessibility_, perms_.accessibility());
    });
}

namespace {

WizardStep stepOf(PermissionKind kind) {
    return kind == PermissionKind::microphone ? WizardStep::microphone : WizardStep::accessibility;
}

}  // namespace

bool WelcomeWizard::needs(PermissionKind kind) const {
    return kind == PermissionKind::microphone || !accessibilityOptional();
}

QList<PermissionKind> WelcomeWizard::missingPermissions() const {
    QList<PermissionKind> missing;
    if (microphone() != PermStatus::granted)
        missing << PermissionKind::microphone;
    if (accessibility() != PermStatus::granted && needs(PermissionKind::accessibility))
        missing << PermissionKind::accessibility;
    return missing;
}

QList<PermissionKind> WelcomeWizard::permissionPages() const {
    if (plannedPages_)
        return *plannedPages_;
    QList<PermissionKind> pages;
    if (microphone() != PermStatus::granted)
        pages << PermissionKind::microphone;
    if (accessibility() != PermStatus::granted)
        pages << PermissionKind::accessibility;
    return pages;
}

QList<WizardStep> WelcomeWizard::pagesShown() const {
    QList<WizardStep> pages{WizardStep::welcome};
    for (PermissionKind kind : permissionPages())
        pages << stepOf(kind);
    pages << WizardStep::ready;
    return pages;
}

PermissionPageText WelcomeWizard::permissionPage(PermissionKind kind) const {
    if (!needs(kind))
        return permissionPageText(kind, std::nullopt);
    QList<PermissionKind> required;
    for (PermissionKind page : permissionPages())
        if (needs(page))
            required << page;
    if (!required.contains(kind))
        required << kind;
    return permissionPageText(kind,
                              PagePosition{int(required.indexOf(kind)) + 1, int(required.size())});
}

ReadyPage WelcomeWizard::readyPage() const {
    const SettingsTypes::HotkeyChoice key = keyInEffect_();
    ReadyPage page =
        ::readyPage(missingPermissions(), signedIn(), key, cloudService_, modelInstalled_());
    noteAltGr(page, key, rightAltShiftsLevelThree_(), keyBoundBySway_());
    return page;
}

void WelcomeWizard::appear() {
    perms_.refresh();
    if (polling_)
        return;
    polling_ = true;
    schedulePoll();
}

void WelcomeWizard::schedulePoll() {
    clock_.schedule(pollInterval, this, [this] {
        if (step_ == WizardStep::microphone || step_ == WizardStep::accessibility)
            perms_.refresh();
        schedulePoll();
    });
}

void WelcomeWizard::advance() {
    switch (step_) {
        case WizardStep::welcome:
            plannedPages_ = permissionPages();
            if (microphone() != PermStatus::granted)
                setStep(WizardStep::microphone);
            else if (accessibility() != PermStatus::granted)
                setStep(WizardStep::accessibility);
            else
                setStep(WizardStep::ready);
            return;
        case WizardStep::microphone:
            setStep(accessibility() == PermStatus::granted ? WizardStep::ready
                                                           : WizardStep::accessibility);
            return;
        case WizardStep::accessibility:
        case WizardStep::ready:
            setStep(WizardStep::ready);
            return;
    }
}

void WelcomeWizard::fix(PermissionKind kind) {
    // Sent back to a page it did not plan: that page is shown from now on.
    QList<PermissionKind> pages = permissionPages();
    if (!pages.contains(kind)) {
        pages << kind;
        std::sort(pages.begin(), pages.end());
    }
    plannedPages_ = pages;
    setStep(stepOf(kind));
}

void WelcomeWizard::primaryAction(PermissionKind kind) {
    if (kind == PermissionKind::microphone)
        microphoneAction();
    else
        accessibilityAction();
}

void WelcomeWizard::microphoneAction() {
    if (microphone() == PermStatus::unknown) {
        // The answer arrives through the manager's published status.
        startTask([perms = &perms_]() -> QCoro::Task<> { co_await perms->requestMicrophone(); });
        return;
    }
    perms_.openMicrophoneSettings();
    if (callbacks_.onOpenedSystemSettings)
        callbacks_.onOpenedSystemSettings();
    openedMicrophoneSettings_ = true;
    emit changed();
}

void WelcomeWizard::accessibilityAction() {
    startTask([self = QPointer(this)]() -> QCoro::Task<> {
        // Turning the bus on is this desktop's trust prompt; its answer is read below.
        co_await self->perms_.requestAccessibility();
        if (!self)
            co_return;
        co_await self->perms_.refresh();
        if (!self)
            co_return;
        self->perms_.openAccessibilitySettings();
        if (self->callbacks_.onOpenedSystemSettings)
            self->callbacks_.onOpenedSystemSettings();
    });
}

void WelcomeWizard::restart() {
    if (callbacks_.onRelaunch)
        callbacks_.onRelaunch();
}

void WelcomeWizard::finish() {
    const ReadyPage page = readyPage();
    act(page.primary, page.fix);
}

void WelcomeWizard::finishSecondary() {
    const ReadyPage page = readyPage();
    act(page.secondary, page.fix);
}

void WelcomeWizard::act(ReadyPage::Action action, std::optional<PermissionKind> kind) {
    if (action == ReadyPage::Action::fix && kind)
        fix(*kind);
    else if (action == ReadyPage::Action::signIn && callbacks_.onSignIn)
        callbacks_.onSignIn();
    else if (action == ReadyPage::Action::downloadModel && callbacks_.onDownloadModel)
        callbacks_.onDownloadModel();
    else
        finishWithoutIt();
}

void WelcomeWizard::finishWithoutIt() {
    if (callbacks_.onDismiss)
        callbacks_.onDismiss();
}

void WelcomeWizard::statusChanged(PermissionKind kind, PermStatus& seen, PermStatus now) {
    const bool turnedGranted = now != seen && now == PermStatus::granted;
    seen = now;
    emit changed();
    if (!turnedGranted)
        return;
    if (callbacks_.onPermissionChange)
        callbacks_.onPermissionChange();
    const WizardStep page = stepOf(kind);
    if (step_ != page)
        return;
    clock_.schedule(grantedAdvanceDelay, this, [this, page] {
        if (step_ == page)
            advance();
    });
}

void WelcomeWizard::setStep(WizardStep step) {
    step_ = step;
    emit changed();
}
