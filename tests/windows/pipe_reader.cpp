// SPDX-License-Identifier: MIT
// A reader that leaves, for the Windows pipe test: serves the named pipe
// given as its argument, reads 100 bytes from the first client that writes,
// and closes its end. A client that connects and leaves without writing (a
// look at the name before opening it) is passed over. Prints "ready" once the
// pipe exists, and how many bytes it read before it left.
#include <cstdio>
#include <windows.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: pipe_reader \\\\.\\pipe\\NAME\n");
        return 2;
    }
    const HANDLE pipe = CreateNamedPipeA(argv[1], PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT,
                                         1, 4096, 4096, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "pipe_reader: CreateNamedPipe failed: %lu\n", GetLastError());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    DWORD total = 0;
    while (total == 0) {
        if (ConnectNamedPipe(pipe, nullptr) == 0 && GetLastError() != ERROR_PIPE_CONNECTED) {
            std::fprintf(stderr, "pipe_reader: ConnectNamedPipe failed: %lu\n", GetLastError());
            return 1;
        }
        char bytes[100];
        while (total < sizeof bytes) {
            DWORD got = 0;
            if (ReadFile(pipe, bytes + total, sizeof bytes - total, &got, nullptr) == 0) {
                break;  // the client has gone
            }
            total += got;
        }
        if (total == 0) {
            DisconnectNamedPipe(pipe);
        }
    }
    CloseHandle(pipe);
    std::printf("read %lu\n", total);
    return 0;
}
