#pragma once
// doz-desk --screenshots DIR: every window of the module opened once on the installation
// the settings name, each saved as a PNG picture under its window name and closed.
// Failures: nonzero when a window was not pictured or measured, or the database cannot be opened.
#include <string>

class QWidget;

namespace doz::desk {

// `host` is the host's own window, pictured first. 0 when every picture was saved.
int TakeScreenshots(QWidget& host, const std::string& folder);
// doz-desk --check-geometry: the same windows measured instead, one line for each window
// and each of its buttons; 0 when every one is inside the screen and whole.
int CheckGeometry(QWidget& host);

}  // namespace doz::desk
