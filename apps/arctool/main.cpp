/*
 * Passes the arguments after the program name, both output streams and whether standard error is a
 * terminal to RunArcTool.
 */
#include <arckit/platform/FileTime.h>
#include <unistd.h>

#include <iostream>

#include "ArcTool.h"

int main(int argc, char** argv) {
    arckit::PinSystemTimeZone();
    std::ios::sync_with_stdio(false);
    return arckit::arctool::RunArcTool(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr,
                                       isatty(2) != 0);
}
