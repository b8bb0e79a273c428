#include "frmMain.h"
#include "kavelo_catalogues.h"
#include "application.h"
#include "services.h"

int main(int argc, char** argv) {
    platform::UseCatalogues(assets::Catalogues());  // the desktop's language, before any text is made
    platform::Application app(argc, argv, "2.0.0.0");
    platform::App::ExeFile();  // pin our own path now, before anyone can move the file
    game::frmMain form;
    return app.Run(form);
}
