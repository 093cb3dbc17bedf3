// Splits "key=value,key=value" strings one item at a time, as getsubopt(3) does.
#ifndef FPDSIM_SUBOPTION_H
#define FPDSIM_SUBOPTION_H

namespace fpdsim {

// Takes the next comma-separated item of *rest: terminates it in place and moves *rest past
// it. Returns the index of the item's key in the null-terminated `keys`, with *value at the
// text after '=' (null without '='); returns -1 for a key not in `keys`, with *value at the
// whole item. *rest must not be empty.
int NextSubOption(char** rest, char* const* keys, char** value);

}  // namespace fpdsim

#endif
