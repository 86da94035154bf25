/*
 * Writes diagnostic lines to one process-wide stream, whose atomic pointer can be swapped while a
 * mutex keeps lines whole.
 */
#include "pcsc/Diagnostics.h"

#include <atomic>
#include <iostream>
#include <mutex>

namespace pcsc {

namespace {

std::atomic<std::ostream*>& diagnostic_stream() {
    // Created on first use, so even static initializers can call in.
    static std::atomic<std::ostream*> stream{&std::cout};
    return stream;
}

// Lines from two threads must not interleave.
std::mutex& diagnostic_mutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

void set_diagnostic_stream(std::ostream& stream) {
    diagnostic_stream().store(&stream);
}

void print_diagnostic(std::string_view line) {
    const std::lock_guard lock(diagnostic_mutex());
    std::ostream& out = *diagnostic_stream().load();
    out << line << std::endl;
}

}  // namespace pcsc
