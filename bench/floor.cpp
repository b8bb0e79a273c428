// The floor: the least a Qt 6 window with the game's menu bar and client area costs.
// The benchmark holds the game's figures against this program's.
#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QWidget>

// Builds a fixed-size window with a menu bar over an empty client area, centres it, and runs Qt's
// event loop until the window closes or Quit is chosen. Of the menu entries, only Quit is
// connected to anything.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    window.setWindowTitle(QStringLiteral("Kavelo floor"));

    // setCentralWidget hands ownership to the window, which deletes it.
    auto* client = new QWidget;
    client->setFixedSize(265, 185);
    window.setCentralWidget(client);

    QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
    QAction* newGame = file->addAction(QStringLiteral("&New game!"));
    newGame->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
    file->addSeparator();
    // Text after the tab is only displayed beside the entry; unlike setShortcut, it binds no key.
    QAction* quit = file->addAction(QStringLiteral("&Quit\tAlt+F4"));
    QObject::connect(quit, &QAction::triggered, &app, &QApplication::quit);
    QMenu* help = window.menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(QStringLiteral("&About..."))->setShortcut(QKeySequence(QStringLiteral("F1")));

    // Has to follow the menus and client, since the hint adds the menu bar's height to the
    // client's 185 pixels.
    window.setFixedSize(window.sizeHint());
    // With no screen the pointer is null, and placement is left to the window system.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    window.show();
    return app.exec();
}
