#include "settings/settings_record.h"

ColourIndex colour_index(uint8_t key)
{
    return (ColourIndex)(key - 'A');
}

uint8_t yes_no_byte(uint8_t key)
{
    return key == 'Y' ? 0xFF : 0x00;
}

uint8_t display_byte(uint8_t key)
{
    return key == 'V' ? 1 : 0;
}

const uint8_t default_record[6] = {0x00, 0xFF, 0xFF, 0x01, 0x07, 0x00};
