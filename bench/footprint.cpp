// The memory one client costs, as one JSON object: a plain program, so that
// it runs where the benchmark library is not built (the device's build,
// under qemu-ppc).
#include <cstdio>

#include "library_rig.h"

int main() {
    const bench::ClientFootprint fp = bench::MeasureClientFootprint();
    std::printf("{\"client_record_B\": %zu, \"rx_buffer_B\": %zu, \"kept_blocks_B\": %zu, "
                "\"transport_per_connection_B\": %zu}\n",
                fp.record, fp.rxBuffer, fp.kept, fp.connection);
    return 0;
}
