// Process entry: reads the command line, runs linked to the front end or
// on the console, and returns the process exit status.
#pragma once

int KAVEL_MAIN(int argc, char** argv);
