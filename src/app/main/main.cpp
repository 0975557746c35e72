/*
 * The process entry point; all work and the exit code come from program_main.
 */
#include "app/main_sequence.hpp"

int main(int argc, char** argv) { return tavro::program_main(argc, argv); }
