// parse_atr and describe_atr over arbitrary bytes, as a reader may report any answer-to-reset.
// The description lands in a report people paste into bug trackers and terminals: it must be one
// line of printable ASCII. What the parser accepts is checked against the ATR's own structure.

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "card/Atr.h"
#include "tests/fuzz/checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> atr(data, data + size);

    for (char c : mykad::describe_atr(atr)) {
        fuzz::require(c >= 0x20 && c < 0x7F, "the description holds a byte that is not printable");
    }

    const auto parsed = mykad::parse_atr(atr);
    if (!parsed) {
        fuzz::require(!parsed.error().text.empty(), "a fault without words");
        return 0;
    }
    const mykad::AtrSummary* summary = &*parsed;
    fuzz::require(size >= 2 && size <= mykad::MAX_ATR_LENGTH, "an ATR of impossible length");
    fuzz::require((atr[0] == 0x3B) == (summary->convention == mykad::AtrConvention::Direct) &&
                      (atr[0] == 0x3B || atr[0] == 0x3F),
                  "TS and the convention disagree");
    fuzz::require(summary->historical.size() == (atr[1] & 0x0Fu),
                  "not as many historical bytes as T0 announces");
    // The historical bytes end the ATR, or stand just before its check byte.
    const std::size_t tail = summary->check == mykad::AtrCheck::Absent ? 0 : 1;
    fuzz::require(summary->historical.size() + tail + 2 <= size, "historical bytes overlap T0");
    fuzz::require(
        std::equal(summary->historical.begin(), summary->historical.end(),
                   atr.end() - static_cast<std::ptrdiff_t>(tail + summary->historical.size())),
        "the historical bytes are not the ATR's last ones");
    fuzz::require(!summary->protocols.empty(), "no protocol");
    for (int protocol : summary->protocols) {
        fuzz::require(protocol >= 0 && protocol < 15, "a protocol outside T=0 to T=14");
    }
    if (summary->check != mykad::AtrCheck::Absent) {
        std::uint8_t sum = 0;
        for (std::size_t i = 1; i < size; ++i) {
            sum ^= atr[i];
        }
        fuzz::require((sum == 0) == (summary->check == mykad::AtrCheck::Valid),
                      "the check byte judged wrongly");
    }
    return 0;
}
