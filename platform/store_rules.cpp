// The new file's letters where the system gives no random bytes.
#include "platform/store_rules.h"

// The clock and the process id are multiplied by numbers near 2^32 and
// 2^16 over the golden ratio (Knuth's multiplicative hashing), so that
// their low bits, the ones that change, reach the high ones; the try by a
// prime. Each byte is the low one of what is left, which is then divided
// by a prime below 256, so that the next byte brings down higher bits
// mixed with these.
void mix_new_name_bytes(uint8_t (&bytes)[new_name_letters], uint64_t clock_reading,
                        uint32_t process_id, int attempt)
{
    uint64_t mixed = clock_reading * 2654435761u + (uint64_t)process_id * 40503u
                     + (uint64_t)attempt * 977u;
    for (uint8_t &byte : bytes) {
        byte = (uint8_t)mixed;
        mixed /= 251;
    }
}
