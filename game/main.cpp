#include "core/application.h"
#include "core/services.h"
#include "frmMain.h"
#include "kavelo_catalogues.h"
#include "version.h"

int main(int argc, char** argv) {
    platform::UseCatalogues(assets::Catalogues());  // the desktop's language, before any text is made
    platform::App::SetTitle(game::kTitle);          // before the host, which names the application by it
    platform::Application app(argc, argv, game::kVersion);
    platform::App::ExeFile();  // pin our own path now, before anyone can move the file
    game::frmMain form;
    return app.Run(form);
}
