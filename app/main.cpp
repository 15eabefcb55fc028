/*
 * Runs the program through the global application object and returns its exit code.
 */
#include "app/orvane_app.h"

int main(int argc, char* argv[]) {
    theApp.InitInstance(argc, argv);
    return theApp.ExitInstance();
}
