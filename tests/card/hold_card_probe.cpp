// Another program that holds the card: connects to a reader, begins a PC/SC transaction, creates
// a marker file to say so, keeps the card for a while, then ends and disconnects.
//
//   card-hold-probe READER MARKER_FILE MILLISECONDS
//
// Exit status 0 when it held the card, 1 when it could not, 2 on a usage error.

#include <winscard.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s READER MARKER_FILE MILLISECONDS\n", argv[0]);
        return 2;
    }
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS) {
        return 1;
    }
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    LONG rv = SCardConnect(context, argv[1], SCARD_SHARE_SHARED,
                           SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol);
    if (rv == SCARD_S_SUCCESS) {
        rv = SCardBeginTransaction(card);
    }
    if (rv != SCARD_S_SUCCESS) {
        std::fprintf(stderr, "cannot hold the card: %s\n", pcsc_stringify_error(rv));
        SCardReleaseContext(context);
        return 1;
    }
    std::ofstream(argv[2]) << "held\n";
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(argv[3])));
    SCardEndTransaction(card, SCARD_LEAVE_CARD);
    SCardDisconnect(card, SCARD_LEAVE_CARD);
    SCardReleaseContext(context);
    return 0;
}
