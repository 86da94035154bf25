#pragma once
// The PC/SC stack a Windows test program runs in under Wine: Wine has no namespaces to make a
// private pcscd in, so tests/windows/check starts one around the program with pcsc-stack, with
// no card and the pid of pcsc-stack in SIM_PCSC_STACK_PID, and the program plugs its own
// VirtualCards into the stack's vpcd readers. Windows programs reach that pcscd through the
// winscard shim (tests/windows/pcscshim.c).
//
//   OuterStack()            attaches: waits until PC/SC lists the stack's two readers
//   stop_pcscd()            unplugs the readers: pcsc-stack's SIGUSR1 restarts pcscd without
//                           readers, which the shim shows as no service, as Windows does
//   start_pcscd(readers)    pcscd with `readers` again (SIGUSR2 for two)
//
// The signals go through /bin/kill, which a Windows program under Wine can start as it starts
// a Windows program; Wine hands back no handle for a Unix process, so each change is waited
// for in PC/SC itself.

#include <cstdint>

#include "sim/Readers.h"

namespace sim {

/// The environment variable that names the pid of the pcsc-stack to attach to.
inline constexpr const char* OUTER_STACK_PID_VARIABLE = "SIM_PCSC_STACK_PID";

/// pcscd of the pcsc-stack that runs this program, as far as a test can drive it from inside.
class OuterStack {
  public:
    /// Attaches to the pcsc-stack named in SIM_PCSC_STACK_PID, which must be offering its two
    /// readers. Throws std::runtime_error when there is none, or when this is not Wine.
    OuterStack();

    /// Restarts pcscd without readers and waits until PC/SC lists none.
    void stop_pcscd();
    /// Restarts pcscd with `readers` and waits until PC/SC lists them (or none).
    void start_pcscd(Readers readers = Readers::Two);

    /// Whether pcscd was last started rather than stopped.
    bool running() const;
    /// The readers pcscd was last started with.
    Readers readers() const;

  private:
    /// Sends pcsc-stack `signal` (USR1, USR2) and waits until PC/SC lists `expected`.
    void replug(const wchar_t* signal, Readers expected);

    std::uint32_t pid_ = 0;
    bool running_ = true;
    Readers readers_ = Readers::Two;
};

}  // namespace sim
