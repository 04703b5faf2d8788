#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QString>

#include "Orchestrator/DictationOrchestrator.h"

class QPainter;

// The tray glyph, drawn in code: a ring crossed by a pen, the ring thicker while recording,
// a centre dot while transcribing, and a small badge while saved audio waits for a retry.
namespace StatusGlyph {

// The glyph's size in device-independent pixels.
inline constexpr int size = 22;

// Draws the glyph in one colour into `rect` (a 22 by 22 square).
void draw(QPainter& painter, const QRectF& rect, DictationOrchestrator::Phase phase, bool badge,
          const QColor& colour);

// The glyph alone, at the given scale (2: 44 by 44 pixels), on a transparent background.
QImage image(DictationOrchestrator::Phase phase, bool badge, const QColor& colour, qreal scale = 2);

// The tray icon for a panel of the given lightness: dark strokes on a light panel, light
// strokes on a dark one. A non-empty `counter` (the recording time) is overlaid on a small
// plate across the icon's foot.
QIcon icon(DictationOrchestrator::Phase phase, bool badge, bool darkPanel,
           const QString& counter = {});

// What assistive technology reads for the icon.
QString accessibleDescription(bool badge);

}  // namespace StatusGlyph
