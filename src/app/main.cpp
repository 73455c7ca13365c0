// The manager's entry: the application object runs the program.
#include "app/KestrovaApp.h"

int main() {
    CKestrovaApp app;
    return app.Run();
}
