// Process entry: everything happens in the application core.
#include "core/app/ProcessEntry.h"

int main(int argc, char** argv) { return bh::RunProcess(argc, argv); }
