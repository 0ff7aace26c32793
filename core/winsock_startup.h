// TWinsock: the process-wide Windows Sockets start-up count. Every user of sockets (channels, address
// look-ups, local host information) takes one reference and gives it back; the first reference starts
// Windows Sockets and the last one stops it. It lives in the core, below the network stack, so that the
// core's own users need not call upwards; the network stack uses this same class.
//
// Contract:
// - Startup: takes one reference. The first calls WSAStartup(2.2); its failure is traced and answers false
//   (the count is 1 all the same, so the caller's paired Cleanup balances); otherwise true when the
//   version granted is 2.2. Later references answer true without calling Windows Sockets.
// - Cleanup: gives back one reference; the last calls WSACleanup, whose failure is traced and answers
//   false. A Cleanup with no reference left changes nothing and answers true.
// - Any thread: the count and the calls on its transitions are made under one process-wide lock.
// REQUIRES: every Startup is paired with one Cleanup by the caller, on its failure paths too.
#pragma once

class TWinsock {
public:
    static bool Startup();
    static bool Cleanup();
};
