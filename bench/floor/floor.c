/* bench-floor: the least a correct whole-card read can do, as a bare C program against
 * pcsc-lite, for bench-cli to measure `mykad` against.
 *
 *   bench-floor PHOTO_PATH
 *
 * One context; the first reader; a shared connect with T=0 or T=1; one transaction; the 67 APDUs
 * of a full read (the SELECT, then Set Length, Select Info and Read Info for each chunk of at
 * most 240 bytes of files 1, 2, 4, 5 and 6, from offset 3); the photo file's JPEG, from its
 * start-of-image marker through its last end-of-image marker, written to PHOTO_PATH. Status
 * words are not judged and nothing is decoded: a floor, not a reader. Exit status 0, or 1 with a
 * line on standard error. */

#include <stdio.h>
#include <string.h>
#include <winscard.h>

enum { CHUNK = 240, HEADER = 3, PHOTO_FILE = 2, PHOTO_LENGTH = 4000 };

struct file {
    unsigned char number;
    int length;
};

static const struct file FILES[] = {
    {1, 421}, {PHOTO_FILE, PHOTO_LENGTH}, {4, 148}, {5, 9}, {6, 10}};

static int exchange(SCARDHANDLE card, const SCARD_IO_REQUEST* pci, const unsigned char* apdu,
                    DWORD length, unsigned char* answer, DWORD* answer_length) {
    *answer_length = 258;
    return SCardTransmit(card, pci, apdu, length, NULL, answer, answer_length) == SCARD_S_SUCCESS &&
           *answer_length >= 2;
}

/* Sends the APDUs of the whole card; the photo file's bytes go to `photo`. */
static int read_card(SCARDHANDLE card, const SCARD_IO_REQUEST* pci, unsigned char* photo,
                     int* photo_length) {
    static const unsigned char select[] = {0x00, 0xA4, 0x04, 0x00, 0x0A, 0xA0, 0x00, 0x00,
                                           0x00, 0x74, 0x4A, 0x50, 0x4E, 0x00, 0x10};
    unsigned char answer[258];
    DWORD answer_length;
    if (!exchange(card, pci, select, sizeof select, answer, &answer_length)) {
        return 0;
    }
    *photo_length = 0;
    for (size_t f = 0; f < sizeof FILES / sizeof FILES[0]; ++f) {
        for (int done = 0; done < FILES[f].length;) {
            const int left = FILES[f].length - done;
            const int chunk = left < CHUNK ? left : CHUNK;
            const int offset = HEADER + done;
            const unsigned char set_length[] = {
                0xC8, 0x32, 0x00, 0x00, 0x05, 0x08, 0x00, 0x00, (unsigned char)chunk, 0x00};
            const unsigned char select_info[] = {0xCC,
                                                 0x00,
                                                 0x00,
                                                 0x00,
                                                 0x08,
                                                 FILES[f].number,
                                                 0x00,
                                                 0x01,
                                                 0x00,
                                                 (unsigned char)(offset & 0xFF),
                                                 (unsigned char)(offset >> 8),
                                                 (unsigned char)chunk,
                                                 0x00};
            const unsigned char read_info[] = {0xCC, 0x06, 0x00, 0x00, (unsigned char)chunk};
            if (!exchange(card, pci, set_length, sizeof set_length, answer, &answer_length) ||
                !exchange(card, pci, select_info, sizeof select_info, answer, &answer_length) ||
                !exchange(card, pci, read_info, sizeof read_info, answer, &answer_length)) {
                return 0;
            }
            const int data = (int)answer_length - 2;
            if (FILES[f].number == PHOTO_FILE && *photo_length + data <= PHOTO_LENGTH + CHUNK) {
                memcpy(photo + *photo_length, answer, (size_t)data);
                *photo_length += data;
            }
            done += data > 0 ? data : chunk;
        }
    }
    return 1;
}

/* Writes the JPEG inside the photo file: its first FF D8 through its last FF D9. */
static int write_photo(const char* path, const unsigned char* photo, int length) {
    int start = -1, end = -1;
    for (int i = 0; i + 1 < length; ++i) {
        if (photo[i] == 0xFF && photo[i + 1] == 0xD8 && start < 0) {
            start = i;
        }
        if (photo[i] == 0xFF && photo[i + 1] == 0xD9) {
            end = i + 2;
        }
    }
    if (start < 0 || end <= start) {
        return 0;
    }
    FILE* out = fopen(path, "wb");
    if (out == NULL) {
        return 0;
    }
    const int written =
        fwrite(photo + start, 1, (size_t)(end - start), out) == (size_t)(end - start);
    return fclose(out) == 0 && written;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: bench-floor PHOTO_PATH\n");
        return 1;
    }
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_USER, NULL, NULL, &context) != SCARD_S_SUCCESS) {
        fprintf(stderr, "bench-floor: no PC/SC context\n");
        return 1;
    }
    char readers[1024];
    DWORD readers_length = sizeof readers;
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    if (SCardListReaders(context, NULL, readers, &readers_length) != SCARD_S_SUCCESS ||
        SCardConnect(context, readers, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                     &card, &protocol) != SCARD_S_SUCCESS) {
        fprintf(stderr, "bench-floor: cannot connect to the first reader's card\n");
        SCardReleaseContext(context);
        return 1;
    }
    static unsigned char photo[PHOTO_LENGTH + CHUNK];
    int photo_length = 0;
    int read = 0;
    if (SCardBeginTransaction(card) == SCARD_S_SUCCESS) {
        read = read_card(card, protocol == SCARD_PROTOCOL_T1 ? SCARD_PCI_T1 : SCARD_PCI_T0, photo,
                         &photo_length);
        SCardEndTransaction(card, SCARD_LEAVE_CARD);
    }
    SCardDisconnect(card, SCARD_LEAVE_CARD);
    SCardReleaseContext(context);
    if (!read) {
        fprintf(stderr, "bench-floor: the read failed\n");
        return 1;
    }
    if (!write_photo(argv[1], photo, photo_length)) {
        fprintf(stderr, "bench-floor: no photo written\n");
        return 1;
    }
    return 0;
}
