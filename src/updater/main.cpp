// The updater's entry: the application object runs the program.
#include "updater/UpdateApp.h"

int main(int, char** argv) {
    CUpdateApp app;
    return app.Run(argv[0]);
}
