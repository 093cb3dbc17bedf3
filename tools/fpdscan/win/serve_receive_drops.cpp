#include "serve_receive_drops.h"

namespace fpdcli {

// Windows keeps no per-system count of these that a program without privileges can read in
// the same sense, so the metric is left out.
std::optional<unsigned long long> SystemReceiveDrops() { return std::nullopt; }

}  // namespace fpdcli
