// Colours set in code that stay readable under any palette. The program's own colours are kept
// on a light palette; under a dark one the same hue is lightened until the text stands out from
// its background at the contrast the accessibility guidelines ask of text (4.5:1). Under an
// application style sheet, which overrides palettes, they are set by style sheet too.
#pragma once

#include <QColor>
#include <QPalette>
#include <QPointer>
#include <QWidget>
#include <utility>
#include <vector>

namespace quorvel::app {

inline constexpr double kTextContrast = 4.5;

// The guidelines' contrast of two colours, from 1 (the same) to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);
// A palette whose window is darker than mid-grey.
bool IsDark(const QPalette& palette);
// `hue` itself where it reads on `background`, otherwise the same hue lightened (on a dark
// background) or darkened (on a light one) until it does.
QColor ReadableOn(const QColor& hue, const QColor& background, double minimum = kTextContrast);
// The colour `hue` is drawn with on `background` under `palette`: `hue` on a light palette.
QColor TextColourFor(const QColor& hue, const QColor& background, const QPalette& palette);

// A status cell: black text, which reads on each of their colours, on `colour`.
void PaintIndicator(QWidget* indicator, const QColor& colour);

// The texts a window colours in code, coloured again when the palette changes.
class TextColours {
public:
    // The widget's text in `hue` from now on, readable under the palette of the moment.
    void Set(QWidget* widget, const QColor& hue);
    void Reapply() const;

private:
    static void Apply(QWidget* widget, const QColor& hue);

    std::vector<std::pair<QPointer<QWidget>, QColor>> texts_;
};

}  // namespace quorvel::app
