/* Test-only PC/SC for Wine: a Wine builtin DLL that serves the Windows winscard API from the
 * machine's pcsc-lite, so that mykad.exe under Wine reads the virtual card of the private stack
 * (Wine's own winscard.dll is a stub that refuses every context).
 *
 * The two APIs share their names and codes but not their type sizes: on 64-bit Linux pcsc-lite's
 * DWORD and LONG are 64 bits wide and Windows' 32, which changes every length, state and result
 * code, SCARD_IO_REQUEST and SCARD_READERSTATE. The protocol bit of raw mode, the card states of
 * SCardStatus and the control codes also differ. Everything crossing is converted here.
 *
 * Windows programs reach this DLL through the native forwarder winscard.dll (winscard.def),
 * because Wine always prefers its own builtin winscard over one found on WINEDLLPATH.
 *
 * Windows' Smart Card service runs only while a reader is plugged in, and the shim plays that
 * over the private stack, whose pcscd is restarted without readers for an unplug (pcsc-stack,
 * SIGUSR1) and with them for a plug (SIGUSR2): no context is made while pcscd has no reader
 * (SCARD_E_NO_SERVICE), and a context or card handle from before a restart fails with
 * SCARD_E_SERVICE_STOPPED, as on Windows; SCardAccessStartedEvent's event is set while pcscd has a
 * reader. */

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

#include <windef.h>
#include <winbase.h>
#include <winscard.h>

_Static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4, "Windows types");

/* pcsc-lite's types on this system, spelt out: its headers cannot sit beside Wine's. */
typedef long PL_LONG;
typedef unsigned long PL_DWORD;
typedef long PL_HANDLE; /* SCARDCONTEXT and SCARDHANDLE */
typedef struct {
    PL_DWORD protocol;
    PL_DWORD pci_length;
} PL_IO_REQUEST;
typedef struct {
    const char *reader;
    void *user_data;
    PL_DWORD current_state;
    PL_DWORD event_state;
    PL_DWORD atr_length;
    unsigned char atr[33];
} PL_READERSTATE;

/* Windows' card states for SCardStatus, which Wine's headers lack. */
enum { WIN_UNKNOWN, WIN_ABSENT, WIN_PRESENT, WIN_SWALLOWED, WIN_POWERED, WIN_NEGOTIABLE, WIN_SPECIFIC };

#define PL_PROTOCOL_RAW 4ul
#define PL_AUTOALLOCATE ((PL_DWORD)-1)
#define WIN_CTL_DEVICE_SMARTCARD 0x00310000u
#define PL_CTL_BASE 0x42000000u

static struct {
    PL_LONG (*establish_context)(PL_DWORD, const void *, const void *, PL_HANDLE *);
    PL_LONG (*release_context)(PL_HANDLE);
    PL_LONG (*is_valid_context)(PL_HANDLE);
    PL_LONG (*list_readers)(PL_HANDLE, const char *, char *, PL_DWORD *);
    PL_LONG (*connect)(PL_HANDLE, const char *, PL_DWORD, PL_DWORD, PL_HANDLE *, PL_DWORD *);
    PL_LONG (*reconnect)(PL_HANDLE, PL_DWORD, PL_DWORD, PL_DWORD, PL_DWORD *);
    PL_LONG (*disconnect)(PL_HANDLE, PL_DWORD);
    PL_LONG (*begin_transaction)(PL_HANDLE);
    PL_LONG (*end_transaction)(PL_HANDLE, PL_DWORD);
    PL_LONG (*status)(PL_HANDLE, char *, PL_DWORD *, PL_DWORD *, PL_DWORD *, unsigned char *,
                      PL_DWORD *);
    PL_LONG (*get_status_change)(PL_HANDLE, PL_DWORD, PL_READERSTATE *, PL_DWORD);
    PL_LONG (*control)(PL_HANDLE, PL_DWORD, const void *, PL_DWORD, void *, PL_DWORD,
                       PL_DWORD *);
    PL_LONG (*transmit)(PL_HANDLE, const PL_IO_REQUEST *, const unsigned char *, PL_DWORD,
                        PL_IO_REQUEST *, unsigned char *, PL_DWORD *);
    PL_LONG (*cancel)(PL_HANDLE);
    PL_LONG (*free_memory)(PL_HANDLE, const void *);
} pl;

static BOOL pl_loaded;

/* Result codes are 32-bit on both sides; pcsc-lite only widens them. */
static LONG result(PL_LONG code) {
    return (LONG)(DWORD)code;
}

static BOOL load(void) {
    void *lib;
    if (pl_loaded) return TRUE;
    lib = dlopen("libpcsclite.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return FALSE;
#define RESOLVE(field, name) \
    if (!(*(void **)&pl.field = dlsym(lib, name))) return FALSE;
    RESOLVE(establish_context, "SCardEstablishContext")
    RESOLVE(release_context, "SCardReleaseContext")
    RESOLVE(is_valid_context, "SCardIsValidContext")
    RESOLVE(list_readers, "SCardListReaders")
    RESOLVE(connect, "SCardConnect")
    RESOLVE(reconnect, "SCardReconnect")
    RESOLVE(disconnect, "SCardDisconnect")
    RESOLVE(begin_transaction, "SCardBeginTransaction")
    RESOLVE(end_transaction, "SCardEndTransaction")
    RESOLVE(status, "SCardStatus")
    RESOLVE(get_status_change, "SCardGetStatusChange")
    RESOLVE(control, "SCardControl")
    RESOLVE(transmit, "SCardTransmit")
    RESOLVE(cancel, "SCardCancel")
    RESOLVE(free_memory, "SCardFreeMemory")
#undef RESOLVE
    pl_loaded = TRUE;
    return TRUE;
}

static PL_DWORD protocols_to_pl(DWORD protocols) {
    PL_DWORD out = protocols & (SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1);
    if (protocols & SCARD_PROTOCOL_RAW) out |= PL_PROTOCOL_RAW;
    return out;
}

static DWORD protocols_from_pl(PL_DWORD protocols) {
    DWORD out = (DWORD)(protocols & (SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1));
    if (protocols & PL_PROTOCOL_RAW) out |= SCARD_PROTOCOL_RAW;
    return out;
}

/* pcsc-lite's SCardStatus state is a bit mask; Windows' is the number of the highest state. */
static DWORD card_state_from_pl(PL_DWORD state) {
    static const struct {
        PL_DWORD bit;
        DWORD state;
    } states[] = {{0x40, WIN_SPECIFIC}, {0x20, WIN_NEGOTIABLE}, {0x10, WIN_POWERED},
                  {0x08, WIN_SWALLOWED}, {0x04, WIN_PRESENT},   {0x02, WIN_ABSENT}};
    size_t i;
    for (i = 0; i < sizeof states / sizeof states[0]; ++i) {
        if (state & states[i].bit) return states[i].state;
    }
    return WIN_UNKNOWN;
}

/* Windows: CTL_CODE(FILE_DEVICE_SMART_CARD, code, METHOD_BUFFERED, FILE_ANY_ACCESS).
 * pcsc-lite: 0x42000000 + code. */
static PL_DWORD control_code_to_pl(DWORD code) {
    if ((code & 0xFFFF0000u) == WIN_CTL_DEVICE_SMARTCARD) return PL_CTL_BASE + ((code >> 2) & 0xFFFu);
    return code;
}

const SCARD_IO_REQUEST g_rgSCardT0Pci = {SCARD_PROTOCOL_T0, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardT1Pci = {SCARD_PROTOCOL_T1, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardRawPci = {SCARD_PROTOCOL_RAW, sizeof(SCARD_IO_REQUEST)};

/* A call on a context or card handle of a pcscd that has gone: Windows' service was stopped. */
static LONG on_handle(PL_LONG code) {
    return code == (PL_LONG)(DWORD)SCARD_E_NO_SERVICE ? SCARD_E_SERVICE_STOPPED : result(code);
}

LONG WINAPI SCardEstablishContext(DWORD scope, const void *r1, const void *r2,
                                  SCARDCONTEXT *context) {
    PL_HANDLE handle = 0;
    PL_DWORD length = 0;
    PL_LONG rv;
    if (!load()) return SCARD_E_NO_SERVICE;
    rv = pl.establish_context(scope, r1, r2, &handle);
    /* Windows runs no service while no reader is plugged in. */
    if (rv == 0 && pl.list_readers(handle, NULL, NULL, &length) ==
                       (PL_LONG)(DWORD)SCARD_E_NO_READERS_AVAILABLE) {
        pl.release_context(handle);
        handle = 0;
        rv = (PL_LONG)(DWORD)SCARD_E_NO_SERVICE;
    }
    if (context) *context = (SCARDCONTEXT)handle;
    return result(rv);
}

LONG WINAPI SCardReleaseContext(SCARDCONTEXT context) {
    if (!load()) return SCARD_E_NO_SERVICE;
    return on_handle(pl.release_context((PL_HANDLE)context));
}

LONG WINAPI SCardIsValidContext(SCARDCONTEXT context) {
    if (!load()) return SCARD_E_NO_SERVICE;
    return on_handle(pl.is_valid_context((PL_HANDLE)context));
}

LONG WINAPI SCardListReadersA(SCARDCONTEXT context, const char *groups, char *readers,
                              DWORD *length) {
    PL_DWORD pl_length;
    PL_LONG rv;
    if (!load()) return SCARD_E_NO_SERVICE;
    if (!length) return SCARD_E_INVALID_PARAMETER;
    if (*length == SCARD_AUTOALLOCATE) {
        char *list = NULL;
        pl_length = PL_AUTOALLOCATE;
        rv = pl.list_readers((PL_HANDLE)context, groups, (char *)&list, &pl_length);
        if (rv == 0) *(char **)readers = list;
    } else {
        pl_length = *length;
        rv = pl.list_readers((PL_HANDLE)context, groups, readers, &pl_length);
    }
    *length = (DWORD)pl_length;
    return on_handle(rv);
}

LONG WINAPI SCardFreeMemory(SCARDCONTEXT context, const void *memory) {
    if (!load()) return SCARD_E_NO_SERVICE;
    return on_handle(pl.free_memory((PL_HANDLE)context, memory));
}

LONG WINAPI SCardConnectA(SCARDCONTEXT context, const char *reader, DWORD share, DWORD protocols,
                          SCARDHANDLE *card, DWORD *active) {
    PL_HANDLE handle = 0;
    PL_DWORD pl_active = 0;
    PL_LONG rv;
    if (!load()) return SCARD_E_NO_SERVICE;
    rv = pl.connect((PL_HANDLE)context, reader, share, protocols_to_pl(protocols), &handle,
                    &pl_active);
    if (card) *card = (SCARDHANDLE)handle;
    if (active) *active = protocols_from_pl(pl_active);
    return on_handle(rv);
}

LONG WINAPI SCardReconnect(SCARDHANDLE card, DWORD share, DWORD protocols, DWORD init,
                           DWORD *active) {
    PL_DWORD pl_active = 0;
    PL_LONG rv;
    if (!load()) return SCARD_E_NO_SERVICE;
    rv = pl.reconnect((PL_HANDLE)card, share, protocols_to_pl(protocols), init, &pl_active);
    if (active) *active = protocols_from_pl(pl_active);
    return on_handle(rv);
}

LONG WINAPI SCardDisconnect(SCARDHANDLE card, DWORD disposition) {
    if (!load()) return SCARD_E_NO_SERVICE;
    return on_handle(pl.disconnect((PL_HANDLE)card, disposition));
}

LONG WINAPI SCardBeginTransaction(SCARDHANDLE card) {
    if (!load()) return SCARD_E_NO_SERVICE;
    return on_handle(pl.begin_transaction((PL_HANDLE)card));
}

LONG WINAPI SCardEndTransaction(SCARDHANDLE card, DWORD disposition) {
    if (!load()) return SCARD_E_NO_SERVICE;
    return on_handle(pl.end_transaction((PL_HANDLE)card, disposition));
}

LONG WINAPI SCardStatusA(SCARDHANDLE card, char *names, DWORD *names_length, DWORD *state,
                         DWORD *protocol, BYTE *atr, DWORD *atr_length) {
    PL_DWORD pl_names_length = names_length ? *names_length : 0;
    PL_DWORD pl_state = 0, pl_protocol = 0;
    PL_DWORD pl_atr_length = atr_length ? *atr_length : 0;
    PL_LONG rv;
    if (!load()) return SCARD_E_NO_SERVICE;
    if ((names_length && *names_length == SCARD_AUTOALLOCATE) ||
        (atr_length && *atr_length == SCARD_AUTOALLOCATE))
        return SCARD_E_INVALID_PARAMETER; /* not needed by our programs */
    rv = pl.status((PL_HANDLE)card, names, names_length ? &pl_names_length : NULL, &pl_state,
                   &pl_protocol, atr, atr_length ? &pl_atr_length : NULL);
    if (names_length) *names_length = (DWORD)pl_names_length;
    if (state) *state = card_state_from_pl(pl_state);
    if (protocol) *protocol = protocols_from_pl(pl_protocol);
    if (atr_length) *atr_length = (DWORD)pl_atr_length;
    return on_handle(rv);
}

LONG WINAPI SCardGetStatusChangeA(SCARDCONTEXT context, DWORD timeout,
                                  SCARD_READERSTATEA *states, DWORD count) {
    PL_READERSTATE *pl_states;
    DWORD i;
    PL_LONG rv;
    if (!load()) return SCARD_E_NO_SERVICE;
    pl_states = calloc(count ? count : 1, sizeof *pl_states);
    if (!pl_states) return SCARD_E_NO_MEMORY;
    for (i = 0; i < count; ++i) {
        pl_states[i].reader = states[i].szReader;
        pl_states[i].user_data = states[i].pvUserData;
        pl_states[i].current_state = states[i].dwCurrentState;
        pl_states[i].event_state = states[i].dwEventState;
    }
    /* pcsc-lite's INFINITE is 0xFFFFFFFF too, not all 64 bits set: the value widens as is. */
    rv = pl.get_status_change((PL_HANDLE)context, timeout, pl_states, count);
    for (i = 0; i < count; ++i) {
        states[i].dwEventState = (DWORD)pl_states[i].event_state;
        states[i].cbAtr = (DWORD)(pl_states[i].atr_length <= sizeof states[i].rgbAtr
                                      ? pl_states[i].atr_length
                                      : sizeof states[i].rgbAtr);
        memcpy(states[i].rgbAtr, pl_states[i].atr, states[i].cbAtr);
    }
    free(pl_states);
    return on_handle(rv);
}

LONG WINAPI SCardCancel(SCARDCONTEXT context) {
    if (!load()) return SCARD_E_NO_SERVICE;
    return on_handle(pl.cancel((PL_HANDLE)context));
}

LONG WINAPI SCardControl(SCARDHANDLE card, DWORD code, const void *in, DWORD in_length, void *out,
                         DWORD out_length, DWORD *returned) {
    PL_DWORD pl_returned = 0;
    PL_LONG rv;
    if (!load()) return SCARD_E_NO_SERVICE;
    rv = pl.control((PL_HANDLE)card, control_code_to_pl(code), in, in_length, out, out_length,
                    &pl_returned);
    if (returned) *returned = (DWORD)pl_returned;
    return on_handle(rv);
}

LONG WINAPI SCardTransmit(SCARDHANDLE card, const SCARD_IO_REQUEST *send_pci, const BYTE *send,
                          DWORD send_length, SCARD_IO_REQUEST *recv_pci, BYTE *recv,
                          DWORD *recv_length) {
    PL_IO_REQUEST pl_send = {0, sizeof(PL_IO_REQUEST)};
    PL_IO_REQUEST pl_recv = {0, sizeof(PL_IO_REQUEST)};
    PL_DWORD pl_recv_length = recv_length ? *recv_length : 0;
    PL_LONG rv;
    if (!load()) return SCARD_E_NO_SERVICE;
    if (!send_pci) return SCARD_E_INVALID_PARAMETER;
    pl_send.protocol = protocols_to_pl(send_pci->dwProtocol);
    if (recv_pci) pl_recv.protocol = protocols_to_pl(recv_pci->dwProtocol);
    rv = pl.transmit((PL_HANDLE)card, &pl_send, send, send_length, recv_pci ? &pl_recv : NULL,
                     recv, recv_length ? &pl_recv_length : NULL);
    if (recv_pci) recv_pci->dwProtocol = protocols_from_pl(pl_recv.protocol);
    if (recv_length) *recv_length = (DWORD)pl_recv_length;
    return on_handle(rv);
}

/* Windows sets this event while its Smart Card service runs, which is while a reader is plugged
 * in: a thread of the shim looks at pcscd's readers ten times a second, from the first ask on. */
static HANDLE started_event;
static volatile LONG started_state; /* 0 none, 1 being made, 2 made */

static BOOL service_runs(void) {
    PL_HANDLE handle = 0;
    PL_DWORD length = 0;
    BOOL runs;
    if (pl.establish_context(SCARD_SCOPE_SYSTEM, NULL, NULL, &handle) != 0) return FALSE;
    runs = pl.list_readers(handle, NULL, NULL, &length) == 0;
    pl.release_context(handle);
    return runs;
}

static DWORD WINAPI watch_service(void *unused) {
    (void)unused;
    for (;;) {
        if (service_runs()) {
            SetEvent(started_event);
        } else {
            ResetEvent(started_event);
        }
        Sleep(100);
    }
    return 0;
}

HANDLE WINAPI SCardAccessStartedEvent(void) {
    if (!load()) return NULL;
    if (InterlockedCompareExchange(&started_state, 1, 0) == 0) {
        HANDLE thread;
        started_event = CreateEventW(NULL, TRUE, service_runs(), NULL);
        thread = CreateThread(NULL, 0, watch_service, NULL, 0, NULL);
        if (thread) CloseHandle(thread);
        InterlockedExchange(&started_state, 2);
    }
    while (started_state != 2) Sleep(1);
    return started_event;
}

/* The event lives as long as the process. */
void WINAPI SCardReleaseStartedEvent(void) {}
