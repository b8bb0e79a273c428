#pragma once
// Screen-reader access for the canvas that shows a form's board, through Qt.
#include "core/reader.h"

class QMessageBox;
class QWidget;

namespace platform {

class AccessibleBoard;
class Image;

namespace qt {

// Lets assistive technology see a marked canvas's grid widgets; once per application.
void InstallAccessibility();
// Marks the widget that shows the form, so its accessible interface finds the board.
void MarkBoard(QWidget* canvas, AccessibleBoard& board);
// The style the reader on this desktop needs.
ReaderStyle DesktopReaderStyle();
// Sends one of the core's events for a card.
void Tell(QWidget* canvas, Image& card, ReaderEvent event);
// A reader hears the box's message as the description of its button.
void DescribeBoxButton(QMessageBox& box);
// Whether a screen reader (or other assistive technology) is listening.
bool Listening();

}  // namespace qt
}  // namespace platform
