#pragma once
// The card module: the MyKad JPN protocol, the card's file layouts and decoders, the identity
// record and the whole-card read.

#include "card/Decode.h"      // IWYU pragma: export
#include "card/Fields.h"      // IWYU pragma: export
#include "card/MyKadData.h"   // IWYU pragma: export
#include "card/MyKadError.h"  // IWYU pragma: export
#include "card/Protocol.h"    // IWYU pragma: export
#include "card/Read.h"        // IWYU pragma: export
