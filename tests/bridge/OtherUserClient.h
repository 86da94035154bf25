#pragma once
// A client of the bridge in a process of another user: the test, as root, forks a child that
// drops to `uid` (and its group), sends one request to 127.0.0.1:port, and hands back what came
// first. Only system calls run in the child, as a fork of a threaded program requires.
//
//   ask_as(uid, port, request)   the answer's first bytes ("HTTP/1.1 403 ..."), or why none
//   status_of(answer)            the status code of an answer's first line, 0 for none

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace bridge_test {

std::string ask_as(uid_t uid, std::uint16_t port, const std::string& request);

int status_of(const std::string& answer);

}  // namespace bridge_test
