#include "window/ListingThread.h"

#include "card/MyKadError.h"
#include "pcsc/API.h"

namespace tavrin {

void ListingThread::run() {
    const pcsc::ReaderList found = pcsc::list_readers_checked();
    ReaderListing listing;
    for (const pcsc::Reader& reader : found.readers) {
        listing.names.append(QString::fromStdString(reader.str()));
    }
    if (found.error) {
        // The layer's diagnostic line, as every listing gives it.
        pcsc::report_listing_error(*found.error);
        listing.failure = mykad::Cause::ServiceUnavailable;
    }
    emit listed(listing);
}

}  // namespace tavrin
