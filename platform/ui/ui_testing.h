// Access to the runtime's widgets for the runtime's own tests: they drive the
// real widgets (clicks, keys, grabs) where the public interface has no way in.
#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

#include <string>

namespace ui::testing {

// The widget of an open window or of one of its controls; nullptr when closed.
QWidget* windowWidget(const std::string& window);
QWidget* controlWidget(const std::string& window, const std::string& control);
// The picture an open window or picture box shows, as decoded; null when
// it shows none.
QImage windowPicture(const std::string& window);
QImage controlPicture(const std::string& window, const std::string& control);
// Screen rectangle the last pop-up menu was shown in (after fitting on screen).
QRect lastPopupGeometry();

}  // namespace ui::testing
