#include "window/ListingThread.h"

#include "pcsc/API.h"

namespace tavrin {

void ListingThread::run() {
    ReaderListing listing;
    for (const pcsc::Reader& reader : pcsc::list_readers()) {
        listing.names.append(QString::fromStdString(reader.str()));
    }
    emit listed(listing);
}

}  // namespace tavrin
