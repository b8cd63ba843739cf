/*
 * Turns a wanted hue into one that can be read on its background, and puts colours on widgets.
 * TextColours::Set remembers each widget with its wanted hue, and Apply passes that hue through
 * TextColourFor, which under a dark palette has ReadableOn step the lightness until ContrastRatio
 * reaches the minimum. The result goes into the widget's palette and, under an application style
 * sheet, into its own sheet. Reapply must be called after a palette change, since nothing here
 * listens for one.
 */
#include "app/readablecolours.h"

#include <QApplication>
#include <algorithm>
#include <cmath>

namespace quorvel::app {

namespace {

constexpr int kMidGrey = 128;
constexpr int kLightnessStep = 5;  // of 255, per try

// Undoes the sRGB gamma of a channel from 0 to 1, as luminance adds up only in linear light.
double Linear(double channel) {
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double RelativeLuminance(const QColor& colour) {
    return 0.2126 * Linear(colour.redF()) + 0.7152 * Linear(colour.greenF()) +
           0.0722 * Linear(colour.blueF());
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
    // By value: minmax of two temporaries would hand back references to them.
    const auto [dark, light] = std::minmax({RelativeLuminance(a), RelativeLuminance(b)});
    // The 0.05 keeps the divisor above zero: white on black gives 1.05 / 0.05 = 21.
    return (light + 0.05) / (dark + 0.05);
}

bool IsDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < kMidGrey;
}

QColor ReadableOn(const QColor& hue, const QColor& background, double minimum) {
    const bool lighten = background.lightness() < kMidGrey;
    QColor colour = hue.toHsl();
    for (int lightness = colour.lightness(); ContrastRatio(colour, background) < minimum;) {
        lightness += lighten ? kLightnessStep : -kLightnessStep;
        // Ends the loop when no step reaches the minimum: from lightness 250, 255 is still tried,
        // then 260 returns white without another contrast test.
        if (lightness < 0 || lightness > 255) return lighten ? Qt::white : Qt::black;
        colour.setHsl(colour.hslHue(), colour.hslSaturation(), lightness);
    }
    return colour.toRgb();
}

QColor TextColourFor(const QColor& hue, const QColor& background, const QPalette& palette) {
    return IsDark(palette) ? ReadableOn(hue, background) : hue;
}

// The display colours some texts at every tick: an unchanged hue costs nothing.
namespace {

// An application style sheet takes over the colours a palette sets; a widget's own sheet wins
// over it.
void SetAlsoBySheet(QWidget* widget, const QString& rules) {
    if (!qApp->styleSheet().isEmpty()) widget->setStyleSheet(rules);
}

}  // namespace

void PaintIndicator(QWidget* indicator, const QColor& colour) {
    // Without this a child widget would not paint its Window colour.
    indicator->setAutoFillBackground(true);
    QPalette palette = indicator->palette();
    palette.setColor(QPalette::Window, colour);
    palette.setColor(QPalette::WindowText, Qt::black);
    indicator->setPalette(palette);
    SetAlsoBySheet(indicator, "background-color: " + colour.name() + "; color: black;");
}

void TextColours::Set(QWidget* widget, const QColor& hue) {
    // The QPointer of a destroyed widget is null, so a new widget at the same address gets its own
    // entry.
    const auto found = std::find_if(texts_.begin(), texts_.end(),
                                    [widget](const auto& text) { return text.first == widget; });
    if (found == texts_.end()) {
        texts_.emplace_back(widget, hue);
    } else if (found->second == hue) {
        return;
    } else {
        found->second = hue;
    }
    Apply(widget, hue);
}

void TextColours::Reapply() const {
    for (const auto& [widget, hue] : texts_) {
        // Calls Apply directly, because Set would return early on the unchanged hue.
        if (widget) Apply(widget, hue);
    }
}

void TextColours::Apply(QWidget* widget, const QColor& hue) {
    QPalette palette = widget->palette();
    const QColor colour = TextColourFor(hue, palette.color(widget->backgroundRole()), palette);
    palette.setColor(widget->foregroundRole(), colour);
    widget->setPalette(palette);
    SetAlsoBySheet(widget, "color: " + colour.name() + ";");
}

}  // namespace quorvel::app
