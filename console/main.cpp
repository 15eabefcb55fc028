/*
 * Hands the whole command line to Run and exits with its status.
 */
#include "console/say_run.h"

int main(int argc, char** argv) { return orvane::say::Run(argc, argv); }
