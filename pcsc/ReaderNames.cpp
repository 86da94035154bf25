#include "pcsc/ReaderNames.h"

namespace pcsc {

namespace {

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
    // The list can grow between asking for its size and fetching it: ask again then.
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD size = 0;
        LONG code = lib.list_readers(context, nullptr, nullptr, &size);
        if (code != SCARD_S_SUCCESS) {
            return code;
        }
        std::string multi_string(size, '\0');
        code = lib.list_readers(context, nullptr, multi_string.data(), &size);
        if (code != SCARD_E_INSUFFICIENT_BUFFER) {
            if (code == SCARD_S_SUCCESS) {
                multi_string.resize(size);
                names = split_multi_string(multi_string);
            }
            return code;
        }
    }
    return SCARD_E_INSUFFICIENT_BUFFER;
}

}  // namespace pcsc
