/*
 * Maps a model letter to its product code by scanning a short constant table, with 0 as the answer
 * for no match.
 */
#include "usb/model_code_map.h"

namespace libutil {

namespace {

struct ModelCode {
    char letter;
    int32_t productCode;
};

constexpr ModelCode kModelCodes[] = {
    {'4', 229},
    {'1', 111},
    {'C', 146},
};

}  // namespace

int32_t ModelCodeMap::ProductCode(char letter) {
    for (const ModelCode& entry : kModelCodes)
        if (entry.letter == letter) return entry.productCode;
    return 0;
}

}  // namespace libutil
