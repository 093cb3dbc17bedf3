// The rules that place a network find among the local adapters and name product codes,
// kept once here for every front end: the command, the Python package, the .NET binding.
#ifndef FPDSCAN_CAPI_PLACEMENT_H
#define FPDSCAN_CAPI_PLACEMENT_H

#include <fpdscan/fpdscan_c.h>

#include <cstddef>
#include <cstdint>

namespace capi {

const char* ModelName(int32_t productCode);

// As fpdscan_place_device.
int32_t PlaceDevice(const fpdscan_net_device* device, const fpdscan_adapter* adapters,
                    std::size_t count, const char* loopbackAddress,
                    fpdscan_placement* placement);

}  // namespace capi

#endif
