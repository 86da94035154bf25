#include "pcsc/ReaderNames.h"

#include <algorithm>

namespace pcsc {

namespace {

/// The first buffer for the names, in bytes: room for several readers' names.
constexpr DWORD FIRST_GUESS = 1024;

/// Splits a PC/SC multi-string ("a\0b\0\0") into names.
std::vector<std::string> split_multi_string(const std::string& multi_string) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < multi_string.size() && multi_string[start] != '\0') {
        std::size_t end = multi_string.find('\0', start);
        if (end == std::string::npos) {
            end = multi_string.size();
        }
        names.push_back(multi_string.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

}  // namespace

LONG fetch_reader_names(SCARDCONTEXT context, std::vector<std::string>& names) {
    const Library& lib = library();
    names.clear();
    // Each call is a round trip to the service. A buffer that holds the names of a usual desk
    // (a few readers) saves asking for the size first; a longer list asks as before.
    DWORD size = FIRST_GUESS;
    std::string multi_string(size, '\0');
    LONG code = lib.list_readers(context, nullptr, multi_string.data(), &size);
    // The list can grow between asking for its size and fetching it: ask again then.
    for (int attempt = 0; code == SCARD_E_INSUFFICIENT_BUFFER && attempt < 3; ++attempt) {
        size = 0;
        code = lib.list_readers(context, nullptr, nullptr, &size);
        if (code != SCARD_S_SUCCESS) {
            return code;
        }
        multi_string.assign(size, '\0');
        code = lib.list_readers(context, nullptr, multi_string.data(), &size);
    }
    if (code == SCARD_S_SUCCESS) {
        multi_string.resize(std::min<std::size_t>(size, multi_string.size()));
        names = split_multi_string(multi_string);
    }
    return code;
}

}  // namespace pcsc
