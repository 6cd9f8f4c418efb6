/*
 * Starts the application on this machine's real backends and returns its exit code.
 */
#include "app/platform.hpp"
#include "app/run.hpp"

int main(int argc, char** argv) {
    return quorvel::app::run(argc, argv, quorvel::app::linux_platform());
}
