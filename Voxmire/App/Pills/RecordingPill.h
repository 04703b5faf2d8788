#pragma once

#include <QObject>
#include <QPointer>
#include <cstddef>
#include <optional>

#include "App/Pills/FloatingPanel.h"
#include "App/Pills/WaveformView.h"

class AudioLevel;
class Clock;

// The floating pill near the bottom centre of the screen under the pointer: the live
// waveform while recording, a shimmering synthetic wave while the take is processed.
// Each show takes a new session token, so that a take finishing late can tell whether
// the pill still belongs to it (see hide()). Main thread only.
class RecordingPill : public QObject {
    Q_OBJECT
public:
    using Token = std::size_t;

    RecordingPill(AudioLevel& level, Clock& clock);
    ~RecordingPill() override;

    // Clears the level window, takes a new token, draws the live levels and fades in.
    void show();
    // Switches a visible pill to the processing wave; its token, or none when hidden.
    std::optional<Token> showProcessing();
    // Fades out (a press dropped at its release).
    void hide();
    // The end of a take: fades out only while `token`, the take's answer from
    // showProcessing(), is still the current token, so a newer take keeps its pill.
    void hideForTake(std::optional<Token> token);

    Token sessionToken() const { return sessionToken_; }
    // The token after `current`: one more, and after the largest value 1, never 0.
    static Token nextToken(Token current) { return current + 1 == 0 ? 1 : current + 1; }

    FloatingPanel* panel() const { return panel_; }
    WaveformView* waveformView() const { return waveformView_; }

private:
    void buildPanel();

    AudioLevel& level_;
    Clock& clock_;
    QPointer<FloatingPanel> panel_;
    QPointer<WaveformView> waveformView_;
    Token sessionToken_ = 0;
};
