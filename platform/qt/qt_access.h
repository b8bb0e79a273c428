#pragma once
// Keyboard play and screen-reader access for the canvas that shows a form's board.

class QMainWindow;
class QMessageBox;
class QWidget;

namespace platform {

class AccessibleBoard;
class Form;
class Image;

namespace qt {

// Lets assistive technology see a marked canvas's grid widgets; once per application.
void InstallAccessibility();
// Marks the widget that shows the form, so its accessible interface finds the board.
void MarkBoard(QWidget* canvas, AccessibleBoard& board);
// F10 opens the window's first menu, as on other desktops.
void AddMenuBarKey(QMainWindow* window);
// Tells assistive technology of the focus moving, or of a card's words changing.
void AnnounceFocus(QWidget* canvas, Image& card);
// The canvas got the keyboard focus: a reader hears the focused card, not the canvas.
void BoardFocusIn(QWidget* canvas, Form& form);
void AnnounceChange(QWidget* canvas, Image& card, unsigned changes);
// A reader hears the box's message as the description of its button.
void DescribeBoxButton(QMessageBox& box);
// Whether a screen reader (or other assistive technology) is listening.
bool Listening();

}  // namespace qt
}  // namespace platform
