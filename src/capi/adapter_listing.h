// The local adapters' IPv4 addresses as fpdscan_adapter entries, read through the same
// adapter layer that a scan from every local address sends from, so that a host places a
// detector on exactly the adapters the scan used.
#ifndef FPDSCAN_CAPI_ADAPTER_LISTING_H
#define FPDSCAN_CAPI_ADAPTER_LISTING_H

#include <fpdscan/fpdscan_c.h>

#include <cstddef>
#include <cstdint>

#include "platform/adapter_list.h"

namespace capi {

// fpdscan_list_adapters over `source`: entries in the adapter layer's order, addresses
// "0.0.0.0" (an adapter without one) left out. Never throws.
int32_t ListAdapters(libutil::platform::AdapterListSource source, fpdscan_adapter* adapters,
                     std::size_t capacity, std::size_t* count);

}  // namespace capi

#endif
