#include "dialogue/dialogue.h"

#include "platform/platform.h"

static uint8_t fold_lower_case(uint8_t code)
{
    return code >= 'a' && code <= 'z' ? (uint8_t)(code - 0x20) : code;
}

static bool is_allowed(uint8_t code, const char *allowed)
{
    const char *c;

    for (c = allowed; *c != '\0'; ++c)
        if ((uint8_t)*c == code)
            return true;
    return false;
}

/* Keys are never dropped: whatever was typed ahead is judged here in order,
   each wrong one with its own chirp. */
uint8_t ask_key(const char *allowed)
{
    for (;;) {
        const uint8_t code = fold_lower_case(console_read_key());
        if (is_allowed(code, allowed))
            return code;
        error_chirp();
    }
}
