#pragma once
// Whether a reader's card is free again, for tests that check nothing was left open.

namespace testing_support {

/// Whether an exclusive connection to `reader` succeeds, i.e. nobody holds its card.
bool card_released(const char* reader);

}  // namespace testing_support
