#pragma once
// Where a window opens and at what size: inside the screen it opens on, centred over
// the window that opened it, and where the user last left it.
// Failures: none.
#include <QRect>
#include <QSize>

class QWidget;

namespace doz::qt {

// Sizes `window` by its layout (at least `wish`, as far as the screen allows, and wide
// enough for its caption), brings back the size and place it was last closed with
// (kept under its object name), centres it over its parent (the screen when it has
// none) and keeps it inside the available screen while it is shown. Call once, before
// showing it.
void Place(QWidget* window, QSize wish = {});

// Pulls a window that has grown or moved past the screen back inside it.
void KeepInside(QWidget* window);

// `frame` made no larger than `area` and moved the least that puts it inside.
QRect Inside(QRect frame, const QRect& area);

}  // namespace doz::qt
