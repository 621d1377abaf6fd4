/*
 * Hands the command line to KAVEL_MAIN and returns its exit code.
 */
#include "kernel/run/process_entry.h"

int main(int argc, char** argv) { return KAVEL_MAIN(argc, argv); }
