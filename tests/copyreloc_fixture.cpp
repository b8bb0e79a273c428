// Code compiled as a position-independent executable (-fPIE), which Qt asks its users not to do:
// it reads QCoreApplication::self through a copy relocation that Qt never writes, so the
// application it has just made is not there. The relocation check must find that copy.
#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return QCoreApplication::instance() == &app ? 0 : 1;
}
