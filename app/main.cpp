// The entry point; everything else lives in the subsystems.
#include "tarnivo.h"

int main(int argc, char **argv) { return tarnivoMain(argc, argv); }
