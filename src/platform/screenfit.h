// Windows that fit the screen they show on: a window's first showing caps it at the screen's free
// area, less its frame, and moves it wholly onto it, so that a large design size or a long text
// leaves no control out of reach. Later showings keep what the operator made of it.
#pragma once

class QWidget;

namespace quorvel::platform {

enum class ScreenPlace {
    kAsPlaced,  // where the toolkit puts it (a dialog: over its parent), moved onto the screen
    // At the screen's right edge: a window shown beside the main window leaves the main
    // window's left part, and its STOP ALL, in view when the main window stands at the left.
    kRightEdge,
};

// From its first showing on; called once, when the window is built. A window whose layout cannot
// shrink that far keeps its minimum size.
void FitToScreenWhenShown(QWidget* window, ScreenPlace place = ScreenPlace::kAsPlaced);

}  // namespace quorvel::platform
