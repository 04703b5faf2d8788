#pragma once

#include <QPainterPath>
#include <QPropertyAnimation>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>

class Clock;
class LayerShellSurface;
class QScreen;
class QTimer;

// A borderless window that floats above the other windows, stays out of the taskbar and
// never takes the keyboard focus, so dictation keeps typing into the application the
// user is in. Fades animate the window opacity (without a compositor the window simply
// appears and disappears); on the Wayland layer shell, where the window system takes no
// opacity, they animate the opacity its frames are drawn with. Each fade-in starts a new
// generation; a fade-out completes on the clock and hides the window only while no newer fade-in
// has come, so a late fade-out never hides a pill shown again meanwhile. Main thread only.
class FloatingPanel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal fadeLevel READ fadeLevel WRITE setFadeLevel)
public:
    enum class Input { passThrough, clickable };

    FloatingPanel(Input input, Clock& clock);
    ~FloatingPanel() override;

    // Fills the panel with its view (which the panel then owns).
    void setContentView(QWidget* view);
    // What the view draws on, for a panel of the given size. Without a compositor the
    // window is cut to it, so no black shows around the drawing.
    void setShape(std::function<QPainterPath(QSizeF)> shape) { shape_ = std::move(shape); }
    // A card shape: the panel inset by `inset`, its corners rounded by `radius`.
    void setCard(double inset, double radius);
    // Cuts the window to its shape again, for a shape that changes.
    void updateMask();

    // From transparent to opaque, in front of other windows, without activating.
    void fadeIn(std::chrono::milliseconds duration);
    // To transparent; when the fade ends and no fade-in came meanwhile, hides the window
    // and then calls `finished`.
    void fadeOut(std::chrono::milliseconds duration, std::function<void()> finished = {});

    quint64 generation() const { return generation_; }

    // How far the panel has faded in: 0 transparent, 1 opaque.
    qreal fadeLevel() const { return fadeLevel_; }
    void setFadeLevel(qreal level);

    // The screen under the pointer, else the primary screen, else the first screen;
    // none when the system reports no screen.
    static QScreen* screenUnderPointer();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    static constexpr std::chrono::milliseconds layerFrameInterval{33};

    void animateOpacity(qreal to, std::chrono::milliseconds duration);
    // On the Wayland layer shell: drawn off screen, each frame sent to our own surface.
    void showOnLayer();
    void presentOnLayer();

    Clock& clock_;
    QPropertyAnimation fade_;
    quint64 generation_ = 0;
    qreal fadeLevel_ = 1.0;
    std::function<QPainterPath(QSizeF)> shape_;
    bool cutToShape_ = false;
    std::unique_ptr<LayerShellSurface> layer_;
    QTimer* frames_ = nullptr;
};
