#pragma once
// The process's resident memory in MiB ("VmRSS:" in /proc/self/status), for
// benches that report what a step leaves in memory as a counter.
#include <fstream>
#include <string>

inline double residentMiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}
