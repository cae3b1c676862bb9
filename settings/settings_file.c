#include "settings/settings_file.h"

#include "platform/platform.h"
#include "settings/settings_record.h"

/* The record stays in the buffer until the close, which stores it whole in
   one platform operation: the file has the old settings or the new ones. */
typedef struct SettingsStream {
    int handle;
    uint16_t length; /* counts the bytes that did not fit too */
    uint8_t buffer[512];
} SettingsStream;

static SettingsStream stream;

bool open_settings_file(void)
{
    stream.handle = file_open_keeping_contents(SETTINGS_FILE_NAME);
    stream.length = 0;
    return stream.handle >= 0;
}

void put_setting_byte(uint8_t value)
{
    if (stream.length < sizeof stream.buffer)
        stream.buffer[stream.length] = value;
    ++stream.length;
}

/* A record longer than the buffer cannot be stored whole, so it is not
   stored at all: the earlier settings stay. */
int close_settings_file(void)
{
    if (stream.length > sizeof stream.buffer) {
        file_close_unchanged(stream.handle);
        return -1;
    }
    return file_store_and_close(stream.handle, stream.buffer, stream.length);
}
