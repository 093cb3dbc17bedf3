// The product codes of the USB detector models, keyed by the model letter that follows the
// brand word in a device name. The table is constant data, in place as soon as the library
// is loaded; letters are compared as exact bytes, so 'C' and 'c' differ.
#ifndef FPDSCAN_USB_MODEL_CODE_MAP_H
#define FPDSCAN_USB_MODEL_CODE_MAP_H

#include <cstdint>

namespace libutil {

class ModelCodeMap {
public:
    // Returns the product code of `letter`, or 0 when the letter names no known model.
    static int32_t ProductCode(char letter);
};

}  // namespace libutil

#endif
