// cerrojos.h - test helper: whether a process waits for a file's lock, read from Linux's table of locks.
// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <fstream>
#include <sstream>
#include <string>

// Whether process `pid` waits for the lock on the file `nodo`, as the system's table of locks shows it.
inline bool esperaCerrojo(pid_t pid, ino_t nodo)
{
    std::ifstream in("/proc/locks");
    for (std::string l; std::getline(in, l);) {
        std::istringstream campos(l);
        std::string numero, flecha, clase, modo, tipo, donde;
        long quien = 0;
        campos >> numero >> flecha >> clase >> modo >> tipo >> quien >> donde;
        if (flecha == "->" && clase == "FLOCK" && quien == pid &&
            donde.substr(donde.rfind(':') + 1) == std::to_string(nodo))
            return true;
    }
    return false;
}
