#include "Windows/Welcome/WelcomeWindowController.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>

#include "Platform/Log.h"
#include "Platform/SingleInstance.h"
#include "Platform/UserDefaults.h"
#include "Windows/Welcome/WelcomeWizardView.h"

namespace {

// The window reports its close to the controller, saying whether the user closed it.
class WelcomeWindow : public QWidget {
public:
    explicit WelcomeWindow(std::function<void(bool byUser)> closing)
        : closing_(std::move(closing)) {
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                       Qt::WindowStaysOnTopHint);
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        closing_(event->spontaneous());
    }

private:
    std::function<void(bool)> closing_;
};

QScreen* screenOf(const QWidget& window) {
    QScreen* screen = window.screen();
    return screen ? screen : QGuiApplication::primaryScreen();
}

}  // namespace

WelcomeWindowController::WelcomeWindowController(Dependencies dependencies, QObject* parent)
    : QObject(parent), d_(std::move(dependencies)) {
    // Widgets go before the application object; a quit acknowledges nothing.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        view_ = nullptr;
        window_.reset();
    });
}

WelcomeWindowController::~WelcomeWindowController() = default;

QWidget* WelcomeWindowController::window() const {
    return window_.get();
}

WelcomeWizard::Callbacks WelcomeWindowController::wizardCallbacks() {
    const QPointer self(this);
    return {
        [self] {
            if (self)
                self->moveAside();
        },
        [self] {
            if (!self)
                return;
            if (self->onPermissionChange)
                self->onPermissionChange();
            self->recenterWindow();
        },
        [self] {
            if (self)
                self->relaunchApp();
        },
        [self] {
            if (self && self->window_) {
                self->dismissing_ = true;
                self->window_->close();
            }
        },
        [self] {
            if (self)
                self->signIn();
        },
        [self] {
            if (self)
                self->downloadModel();
        },
    };
}

void WelcomeWindowController::showWelcomeWindow() {
    if (window_) {
        raise();
        return;
    }
    // Closed by the user (its close button, the wizard's last page), or by the application
    // quitting, which closes every window and records nothing.
    window_ = std::make_unique<WelcomeWindow>([this](bool byUser) {
        if (byUser || std::exchange(dismissing_, false))
            markWelcomeAcknowledged();
    });
    auto* wizard =
        new WelcomeWizard({d_.perms, d_.clock, d_.signedIn, d_.keyInEffect, d_.cloudService,
                           d_.modelInstalled, d_.rightAltShiftsLevelThree, d_.keyBoundBySway},
                          wizardCallbacks(), window_.get());
    view_ = new WelcomeWizardView(*wizard, window_.get());
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    window_->setWindowTitle(QString());
    window_->setAccessibleName(QStringLiteral("Welcome to Voxmire"));
    window_->setFixedSize(WelcomeWizardView::size);
    if (QScreen* screen = screenOf(*window_)) {
        const QRect area = screen->availableGeometry();
        window_->move(area.center() - QPoint(window_->width() / 2, window_->height() / 2));
    }
    raise();
}

void WelcomeWindowController::raise() {
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void WelcomeWindowController::sessionChanged() {
    if (view_)
        view_->wizard().sessionChanged();
}

void WelcomeWindowController::slideTo(const QPoint& origin) {
    auto* slide = new QPropertyAnimation(window_.get(), "pos", window_.get());
    slide->setDuration(slideMs);
    slide->setEndValue(origin);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

std::optional<QRect> WelcomeWindowController::visibleArea() const {
    if (!window_)
        return std::nullopt;
    QScreen* screen = screenOf(*window_);
    if (!screen)
        return std::nullopt;
    return screen->availableGeometry();
}

void WelcomeWindowController::moveAside() {
    if (const std::optional<QRect> area = visibleArea())
        slideTo({area->left() + 24, area->center().y() - window_->height() / 2});
}

void WelcomeWindowController::recenterWindow() {
    const std::optional<QRect> area = visibleArea();
    if (!area)
        return;
    slideTo(area->center() - QPoint(window_->width() / 2, window_->height() / 2));
    raise();
}

void WelcomeWindowController::relaunchApp() {
    isRelaunching_ = true;
    if (const std::optional<QString> error = d_.relaunch()) {
        qCCritical(lcApp).noquote() << QStringLiteral("welcome: relaunch failed — %1").arg(*error);
        isRelaunching_ = false;
        return;
    }
    d_.quit();
}

void WelcomeWindowController::signIn() {
    if (window_) {
        dismissing_ = true;
        window_->close();
    }
    // The close handler may have shown it already; showing again only raises it.
    if (!d_.signedIn())
        d_.showSignIn();
}

void WelcomeWindowController::downloadModel() {
    if (window_) {
        dismissing_ = true;
        window_->close();
    }
    d_.showModelDownload();
}

void WelcomeWindowController::markWelcomeAcknowledged() {
    if (isRelaunching_)
        return;
    d_.defaults.set(QString::fromLatin1(acknowledgedKey), true);
    // The window goes once its close has finished.
    window_.release()->deleteLater();
    view_ = nullptr;
    if (std::function<void()> handler = std::exchange(onClose, nullptr))
        handler();
}

std::optional<QString> WelcomeWindowController::relaunchProcess() {
    QProcess process;
    process.setProgram(QCoreApplication::applicationFilePath());
    process.setArguments({QString::fromLatin1(SingleInstance::afterExitArgument)});
    if (process.startDetached())
        return std::nullopt;
    return process.errorString();
}
