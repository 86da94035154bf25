#pragma once
// The PC/SC types and constants of the platform we build on. Only the header is used at build
// time: the functions come from the library loaded at run time (Library.h).

#if defined(_WIN32)
#include <windows.h>
#include <winscard.h>
#elif defined(__APPLE__)
#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>
#else
#include <winscard.h>
#endif

#if !defined(_WIN32) && __has_include(<reader.h>)
#include <reader.h>  // SCARD_CTL_CODE in pcsc-lite
#endif
#ifndef SCARD_CTL_CODE
// pcsc-lite's mapping, which the macOS PC/SC framework follows as well.
#define SCARD_CTL_CODE(code) (0x42000000 + (code))
#endif

#if defined(_WIN32) && !defined(SCARD_PROTOCOL_ANY)
#define SCARD_PROTOCOL_ANY SCARD_PROTOCOL_Tx
#endif

#include "pcsc/System.h"
