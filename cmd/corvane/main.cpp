// The process entry: wires the process to the front door and exits with its code.
#include "internal/app/app.h"

int main(int argc, char** argv) { return corvane::app::Main(argc, argv); }
